#include "broker/common/unique_handle.h"
#include "broker/ipc/pipe_transport.h"

#include <utility>

namespace vantrel {

namespace {

void DispatchQueuedMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool WaitForEvent(HANDLE event, bool pump) {
  if (!pump) return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE,
                                              PipeTransportWithMessagePump::AllInputWakeMask);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    DispatchQueuedMessages();
  }
}

// The OVERLAPPED lives on the caller's stack: an operation whose wait failed is cancelled and
// waited out before the caller returns, so the system never writes into a dead frame.
bool AbandonOperation(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes) {
  CancelIoEx(handle, overlapped);
  GetOverlappedResult(handle, overlapped, bytes, TRUE);
  return false;
}

}  // namespace

bool PipeTransportWithMessagePump::WaitForOverlapped(HANDLE handle, OVERLAPPED* overlapped,
                                                     bool pump, DWORD* bytes) {
  if (!WaitForEvent(overlapped->hEvent, pump)) return AbandonOperation(handle, overlapped, bytes);
  return GetOverlappedResult(handle, overlapped, bytes, FALSE) != FALSE;
}

HANDLE PipeTransportWithMessagePump::OperationEvent() {
  // Manual reset: the system resets it as each operation starts.
  if (!event_) event_ = CreateManualResetEvent();
  return event_.get();
}

bool PipeTransportWithMessagePump::Connect(UniqueFileHandle pipe, bool waitForClient) {
  pipe_ = std::move(pipe);
  if (!pipe_) return false;
  if (!waitForClient) return true;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = OperationEvent();
  if (overlapped.hEvent == nullptr) return false;
  if (ConnectNamedPipe(pipe_.get(), &overlapped)) return true;
  switch (GetLastError()) {
    case ERROR_PIPE_CONNECTED:  // the client came before the call
      return true;
    case ERROR_NO_DATA:
      // The client came and already went before the call. It did connect: the first read
      // then fails and the session ends as for any peer that closes, not as a failed start.
      return true;
    case ERROR_IO_PENDING: {
      DWORD ignored = 0;
      return WaitForOverlapped(pipe_.get(), &overlapped, pumpMessages_, &ignored);
    }
    default:
      return false;
  }
}

bool PipeTransportWithMessagePump::Attach(UniqueFileHandle pipe) {
  pipe_ = std::move(pipe);
  return pipe_.valid();
}

const uint8_t* PipeTransportWithMessagePump::Read(size_t& count) {
  if (receiveBuffer_.size() < ReadChunk) receiveBuffer_.resize(ReadChunk);
  count = ReadChunk;
  if (!pipe_) return nullptr;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = OperationEvent();
  if (overlapped.hEvent == nullptr) return nullptr;
  DWORD read = 0;
  if (!ReadFile(pipe_.get(), receiveBuffer_.data(), ReadChunk, &read, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING ||
        !WaitForOverlapped(pipe_.get(), &overlapped, pumpMessages_, &read)) {
      count = 0;
      return nullptr;
    }
  }
  count = read;
  return read != 0 ? receiveBuffer_.data() : nullptr;
}

bool PipeTransportWithMessagePump::Write(const uint8_t* data, size_t length) {
  if (!pipe_) return false;
  while (length != 0) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = OperationEvent();
    if (overlapped.hEvent == nullptr) return false;
    const DWORD chunk = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(pipe_.get(), data, chunk, &written, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      if (!WaitForEvent(overlapped.hEvent, pumpMessages_)) {
        return AbandonOperation(pipe_.get(), &overlapped, &written);
      }
      if (!GetOverlappedResult(pipe_.get(), &overlapped, &written, FALSE)) return false;
    }
    if (written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

void PipeTransportWithMessagePump::Close() {
  // No DisconnectNamedPipe: it discards whatever the peer has not read yet, such as the reply
  // to the last message before a malformed one. Closing the handle ends the connection after
  // the peer has drained the pipe; the instance is never reused.
  pipe_.reset();
}

}  // namespace vantrel
