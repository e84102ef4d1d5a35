#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "broker/common/unique_handle.h"

namespace vantrel::bench {

// The measuring client: plain Win32 on one overlapped pipe handle with one event for every
// operation, so that its own cost stays small beside the server it measures. A reply is read
// in 64 KiB pieces into storage kept from the previous reply and is known to be complete by
// the total length in its header; its content is not decoded.
class RawPipeClient {
 public:
  static constexpr DWORD Piece = 64 * 1024;

  // One attempt to open the client end of "\\.\pipe\<name>"; false while no server listens.
  bool TryConnect(const std::wstring& name);
  // Retries every millisecond until the server listens or the time is up.
  bool Connect(const std::wstring& name, DWORD timeoutMs);
  void Close() { pipe_.reset(); }

  bool Write(const std::vector<uint8_t>& bytes, DWORD timeoutMs);
  // Reads one whole message; its length, or 0 on a closed pipe, a time-out or a header that
  // is not one. The bytes stay in message() until the next read.
  size_t ReadMessage(DWORD timeoutMs);
  // One request and its reply: the reply's length or 0.
  size_t RoundTrip(const std::vector<uint8_t>& request, DWORD timeoutMs) {
    return Write(request, timeoutMs) ? ReadMessage(timeoutMs) : 0;
  }
  const uint8_t* message() const { return buffer_.data(); }

 private:
  // Starts one overlapped operation and waits for it; the bytes it moved, or false.
  bool Finish(BOOL started, DWORD timeoutMs, DWORD& bytes);

  UniqueFileHandle pipe_;
  UniqueHandle event_ = CreateManualResetEvent();
  OVERLAPPED overlapped_ = {};
  std::vector<uint8_t> buffer_;
};

}  // namespace vantrel::bench
