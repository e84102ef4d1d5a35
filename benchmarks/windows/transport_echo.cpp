/*
 * Serves one client over the broker's pipe transport and answers every complete request with the
 * same reply bytes loaded from a file. A request is gathered from reads until the length given by
 * its header has arrived, then the fixed reply is written. Return codes: 3 for an unreadable reply
 * file, 4 for a zero length in a header, 5 for a failed connect, 6 for a failed write, and 0 once
 * the client closes the pipe.
 */
#include "benchmarks/windows/transport_echo.h"

#include <windows.h>

#include <vector>

#include "benchmarks/windows/message_length.h"
#include "benchmarks/windows/reply_file.h"
#include "broker/ipc/pipe_transport.h"

namespace vantrel::bench {

int RunTransportEcho(const std::wstring& pipeName, const std::wstring& replyFile) {
  std::vector<uint8_t> reply;
  if (!ReadReplyFile(replyFile, reply)) return 3;
  const std::wstring path = L"\\\\.\\pipe\\" + pipeName;
  // A single instance with 4 KiB buffers, opened overlapped for the transport;
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that another server already holds.
  UniqueFileHandle pipe{CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
      2000, nullptr)};
  PipeTransportWithMessagePump transport;
  if (!transport.Connect(std::move(pipe), true)) return 5;
  std::vector<uint8_t> request;
  for (;;) {
    request.clear();
    size_t total = 0;
    // total stays 0 until the header is in, so reading goes on; with total 100, reads of 60 and 40
    // bytes end the loop.
    while (total == 0 || request.size() < total) {
      size_t count = 0;
      const uint8_t* bytes = transport.Read(count);
      if (bytes == nullptr) return 0;  // the client closed the pipe
      request.insert(request.end(), bytes, bytes + count);
      if (total == 0 && request.size() >= HeaderBytes) {
        total = MessageBytes(request.data());
        // Zero also means "length not yet known" in the loop test, so a header giving 0 is
        // refused.
        if (total == 0) return 4;
      }
    }
    if (!transport.Write(reply.data(), reply.size())) return 6;
  }
}

}  // namespace vantrel::bench
