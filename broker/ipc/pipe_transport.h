#pragma once
#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "broker/common/unique_handle.h"
#include "broker/ipc/transport.h"

namespace vantrel {

// One end of a byte-mode named pipe opened for overlapped I/O. Every operation is overlapped
// and waited for, so callers see blocking calls. One event serves every operation: only one is
// ever in flight, and each call into the system costs a round trip to Wine's server.
class PipeTransportWithMessagePump final : public ipc::Transport {
 public:
  static constexpr DWORD ReadChunk = 4096;
  // Every kind of queued input, touch and pointer input included. Spelled out because the
  // Windows 7 version macro the build keeps (so that no later API slips in) leaves QS_TOUCH and
  // QS_POINTER out of the header's QS_ALLINPUT, which would then be 0x4FF.
  static constexpr DWORD AllInputWakeMask = 0x1CFF;

  PipeTransportWithMessagePump() = default;
  PipeTransportWithMessagePump(const PipeTransportWithMessagePump&) = delete;
  PipeTransportWithMessagePump& operator=(const PipeTransportWithMessagePump&) = delete;
  ~PipeTransportWithMessagePump() = default;

  // Takes ownership of the handle (also when it is invalid) and waits for the client.
  bool Connect(UniqueFileHandle pipe, bool waitForClient);
  // Takes ownership of the handle; a pipe held before is closed.
  bool Attach(UniqueFileHandle pipe);
  UniqueFileHandle Detach() { return std::move(pipe_); }
  // The bytes read live in the transport's buffer until the next Read; null on failure.
  const uint8_t* Read(size_t& count) override;
  bool Write(const uint8_t* data, size_t length) override;
  void Close();
  void ReleaseBuffer() { std::vector<uint8_t>().swap(receiveBuffer_); }

  static bool WaitForOverlapped(HANDLE handle, OVERLAPPED* overlapped, bool pump, DWORD* bytes);

  HANDLE pipe() const { return pipe_.get(); }
  void set_pump_messages(bool pump) { pumpMessages_ = pump; }

 private:
  // The operations' event, made at the first operation; null when it cannot be had.
  HANDLE OperationEvent();

  UniqueFileHandle pipe_;
  UniqueHandle event_;
  bool pumpMessages_ = false;
  std::vector<uint8_t> receiveBuffer_;
};

}  // namespace vantrel
