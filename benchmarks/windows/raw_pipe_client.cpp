#include "benchmarks/windows/raw_pipe_client.h"

#include <algorithm>

#include "benchmarks/windows/message_length.h"

namespace vantrel::bench {

bool RawPipeClient::TryConnect(const std::wstring& name) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  pipe_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr));
  return pipe_.valid() && event_.valid();
}

bool RawPipeClient::Connect(const std::wstring& name, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!TryConnect(name)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}

bool RawPipeClient::Finish(BOOL started, DWORD timeoutMs, DWORD& bytes) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (!started && WaitForSingleObject(event_.get(), timeoutMs) != WAIT_OBJECT_0) {
    // The OVERLAPPED is a member: cancel and wait the operation out before it is reused.
    CancelIoEx(pipe_.get(), &overlapped_);
    GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, FALSE) && bytes != 0;
}

bool RawPipeClient::Write(const std::vector<uint8_t>& bytes, DWORD timeoutMs) {
  overlapped_ = {};
  overlapped_.hEvent = event_.get();
  DWORD written = 0;
  const BOOL started =
      WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped_);
  return Finish(started, timeoutMs, written) && written == bytes.size();
}

size_t RawPipeClient::ReadMessage(DWORD timeoutMs) {
  size_t got = 0;
  size_t total = 0;  // unknown until the header is in
  for (;;) {
    // Only this reply is in the pipe (one request at a time), so a read cannot take bytes of
    // another; once the length is known, no piece asks for more than what is left.
    const size_t want = total == 0 ? Piece : std::min<size_t>(Piece, total - got);
    if (buffer_.size() < got + want) buffer_.resize(got + want);
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    DWORD read = 0;
    const BOOL started = ReadFile(pipe_.get(), buffer_.data() + got, static_cast<DWORD>(want),
                                  nullptr, &overlapped_);
    if (!Finish(started, timeoutMs, read)) return 0;
    got += read;
    if (total == 0 && got >= HeaderBytes) {
      total = MessageBytes(buffer_.data());
      if (total == 0 || got > total) return 0;
      // Grown once, on the first reply of this size; later replies land in warm storage.
      if (buffer_.size() < total) buffer_.resize(total);
    }
    if (total != 0 && got == total) return total;
  }
}

}  // namespace vantrel::bench
