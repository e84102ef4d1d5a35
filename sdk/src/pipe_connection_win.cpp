/*
 * Connects to the broker's named pipe and moves bytes over it with overlapped I/O bounded by
 * deadlines. Open retries CreateFileW until the pipe appears, the broker process ends or time runs
 * out, then checks that the broker serves the pipe and creates the manual-reset event that
 * Transfer reuses for every read and write. Write and Receive each turn a millisecond time-out
 * into a GetTickCount64 deadline and pass each piece to Transfer with what is left of it. Receive
 * feeds what arrives into the decoder, which fills incoming_, and leaves the bytes of any later
 * message buffered for the next call. Close drops the pipe and the decoder state but keeps the
 * event.
 */
#include "sdk/src/pipe_connection_win.h"

#include <algorithm>

#include "broker/common/wide.h"

namespace vantrel::detail {

namespace {
// Size of the reusable read buffer: 64 KiB, the most that one read inside Receive asks for.
constexpr DWORD ReadChunkBytes = 1 << 16;

// Milliseconds left until `deadline`, clamped to 0 once it has passed, so callers never see an
// unsigned wrap-around.
ULONGLONG Remaining(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : deadline - now;
}
}  // namespace

OpenOutcome PipeConnection::Open(const std::u16string& pipeName, uint32_t timeoutMs,
                                 HANDLE broker) {
  // Opening an open connection starts over: the old pipe and any half-decoded bytes are dropped
  // first.
  Close();
  const std::u16string path = u"\\\\.\\pipe\\" + pipeName;
  // For example, timeoutMs 500 at tick 1000 gives a deadline of 1500, and each failed attempt
  // measures what is left against it.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // Identification only: the broker may learn who we are but cannot act as us.
    pipe_.reset(CreateFileW(WidePtr(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                            nullptr));
    if (pipe_) break;
    const DWORD error = GetLastError();
    // Checked on every failed attempt and before the deadline, so a broker that exits without ever
    // creating the pipe ends the wait at once rather than after the whole time-out.
    if (broker != nullptr && WaitForSingleObject(broker, 0) == WAIT_OBJECT_0) {
      return OpenOutcome::BrokerEnded;
    }
    const ULONGLONG left = Remaining(deadline);
    if (left == 0) return OpenOutcome::TimedOut;
    // ERROR_PIPE_BUSY means the pipe exists but every instance is taken; WaitNamedPipeW waits at
    // most 100 ms, or what is left if less, and the loop then tries again.
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(WidePtr(path), static_cast<DWORD>(std::min<ULONGLONG>(left, 100)));
    } else {
      // The pipe appears a moment after the broker starts.
      Sleep(static_cast<DWORD>(std::min<ULONGLONG>(left, 10)));
    }
  }
  if (broker != nullptr) {
    // A pipe of that name served by some other process is not our broker.
    ULONG server = 0;
    // Also refused when the server's process ID cannot be read; the handle is dropped so open()
    // reports false.
    if (!GetNamedPipeServerProcessId(pipe_.get(), &server) || server != GetProcessId(broker)) {
      pipe_.reset();
      return OpenOutcome::WrongServer;
    }
  }
  // Manual-reset and unsignalled; Transfer clears it before each operation. A failure here is
  // reported as TimedOut because OpenOutcome has no other failure value.
  event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_) {
    pipe_.reset();
    return OpenOutcome::TimedOut;
  }
  return OpenOutcome::Connected;
}

void PipeConnection::Close() {
  pipe_.reset();
  decoder_.Reset();
  decoder_.Release();
  incoming_.Clear();
}

PipeConnection::Io PipeConnection::Transfer(bool write, void* data, DWORD size, DWORD timeoutMs,
                                            DWORD& done) {
  // Zeroed first so every failure path reports no bytes, since Write and Receive add `done` to
  // their totals whatever the outcome.
  done = 0;
  if (!pipe_ || !event_) return Io::Failed;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  // The event is manual-reset, so a signal left by the previous operation must be cleared, or the
  // wait below would return at once.
  ResetEvent(event_.get());
  const BOOL ok = write ? WriteFile(pipe_.get(), data, size, &done, &overlapped)
                        : ReadFile(pipe_.get(), data, size, &done, &overlapped);
  // Completed synchronously; `done` already holds the byte count.
  if (ok) return Io::Done;
  if (GetLastError() != ERROR_IO_PENDING) return Io::Failed;
  // A time-out and a failed wait both take the cancel path; a timeoutMs of 0 still polls the event
  // once.
  if (WaitForSingleObject(event_.get(), timeoutMs) != WAIT_OBJECT_0) {
    CancelIo(pipe_.get());
    // Wait for the cancellation: the buffer must not be written after we return. What
    // arrived before it still counts.
    GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE);
    return Io::TimedOut;
  }
  // Signalled: the final count comes from the overlapped result, and an error there, such as a
  // broken pipe, gives Failed.
  return GetOverlappedResult(pipe_.get(), &overlapped, &done, FALSE) ? Io::Done : Io::Failed;
}

bool PipeConnection::Write(const uint8_t* data, size_t size, uint32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  size_t at = 0;
  while (at < size) {
    DWORD written = 0;
    // Each call writes at most 1 GiB, so the size always fits a DWORD; a 3 GiB buffer takes at
    // least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - at, 1u << 30));
    const Io io = Transfer(true, const_cast<uint8_t*>(data + at), chunk,
                           static_cast<DWORD>(Remaining(deadline)), written);
    at += written;
    // A time-out, a failure or a zero-byte write ends the loop; the result is still true when that
    // last transfer happened to finish the buffer.
    if (io != Io::Done || written == 0) return at == size;
  }
  return true;
}

ReadOutcome PipeConnection::Receive(ReceivedMessage& message, uint32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // The buffer is kept between calls and sized only on first use.
  if (chunk_.size() != ReadChunkBytes) chunk_.resize(ReadChunkBytes);
  for (;;) {
    // Bytes left over from an earlier read are decoded before any new read, so a message that is
    // already buffered is returned without touching the pipe.
    if (!decoder_.buffer().empty()) {
      const ipc::DecodeResult r = decoder_.Step();
      // Complete means incoming_ now holds a whole message; Invalid means the stream cannot be
      // trusted, and no attempt is made to find the next message.
      if (r == ipc::DecodeResult::Complete) break;
      if (r == ipc::DecodeResult::Invalid) return ReadOutcome::Malformed;
    }
    const ULONGLONG left = Remaining(deadline);
    if (left == 0) return ReadOutcome::TimedOut;
    DWORD read = 0;
    const Io io = Transfer(false, chunk_.data(), ReadChunkBytes, static_cast<DWORD>(left), read);
    // Appended before the outcome is examined, so bytes that arrived with a cancellation or a
    // failure are never lost.
    decoder_.Append(chunk_.data(), read);
    if (io == Io::TimedOut) {
      if (read == 0) return ReadOutcome::TimedOut;
      continue;  // bytes that came in with the cancellation: decode them first
    }
    // A successful read of zero bytes means the broker closed its end.
    if (io == Io::Failed || read == 0) return ReadOutcome::Closed;
  }
  message.id = incoming_.messageId;
  message.params.clear();
  // Only the first paramCount entries are live; they are moved out, which is why incoming_ is
  // cleared before the decoder fills it again.
  for (size_t i = 0; i < incoming_.paramCount; ++i) {
    message.params.push_back(std::move(incoming_.params[i]));
  }
  incoming_.Clear();
  decoder_.Reset();  // the bytes of a following message stay at the front of the buffer
  return ReadOutcome::Message;
}

}  // namespace vantrel::detail
