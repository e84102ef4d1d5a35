// The floor of the end-to-end benchmark: a bare program of the broker's width and kind (no
// console, the same pipe) that answers every request with the same reply bytes, using the
// platform's plain best: one overlapped WriteFile of the whole reply and one event for every
// operation. It links nothing but kernel32 and the C runtime, so that its start-up is that of
// a bare process.
//
// pipe_echo.exe PIPE_NAME REPLY_FILE [PIECE_BYTES]: serves one client until it closes the pipe.
// With PIECE_BYTES, each reply goes out in writes of that many bytes instead: under Wine that
// moves a large reply faster than one write, and it is how the broker sends a file's text.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "benchmarks/windows/message_length.h"
#include "benchmarks/windows/reply_file.h"
#include "broker/common/unique_handle.h"

using namespace vantrel;

namespace {

// The arguments after the program's own path; double quotes group, as the caller writes them.
std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> args;
  const wchar_t* p = GetCommandLineW();
  bool quoted = false;
  std::wstring current;
  bool inToken = false;
  for (; *p; ++p) {
    if (*p == L'"') {
      quoted = !quoted;
      inToken = true;
    } else if ((*p == L' ' || *p == L'\t') && !quoted) {
      if (inToken) args.push_back(current);
      current.clear();
      inToken = false;
    } else {
      current += *p;
      inToken = true;
    }
  }
  if (inToken) args.push_back(current);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

class EchoPipe {
 public:
  EchoPipe(HANDLE pipe, HANDLE event) : pipe_(pipe), event_(event) {}

  bool Connect() {
    if (ConnectNamedPipe(pipe_, Fresh())) return true;
    if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
    DWORD ignored = 0;
    return Finish(FALSE, ignored);  // a connection moves no bytes
  }
  // One request, cut out by the length in its header; false once the client has gone.
  bool ReadRequest() {
    size_t got = 0;
    size_t total = 0;
    for (;;) {
      DWORD read = 0;
      if (!Finish(ReadFile(pipe_, buffer_.data() + got, static_cast<DWORD>(buffer_.size() - got),
                           nullptr, Fresh()),
                  read) ||
          read == 0) {
        return false;
      }
      got += read;
      if (total == 0 && got >= bench::HeaderBytes) {
        total = bench::MessageBytes(buffer_.data());
        if (total == 0 || total > buffer_.size()) return false;
      }
      if (total != 0 && got >= total) return true;
    }
  }
  bool Write(const std::vector<uint8_t>& reply, size_t pieceBytes) {
    for (size_t at = 0; at < reply.size();) {
      const size_t count = pieceBytes == 0 ? reply.size() : std::min(pieceBytes, reply.size() - at);
      DWORD written = 0;
      if (!Finish(WriteFile(pipe_, reply.data() + at, static_cast<DWORD>(count), nullptr, Fresh()),
                  written) ||
          written != count) {
        return false;
      }
      at += count;
    }
    return true;
  }

 private:
  OVERLAPPED* Fresh() {
    overlapped_ = {};
    overlapped_.hEvent = event_;
    return &overlapped_;
  }
  bool Finish(BOOL started, DWORD& bytes) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    return GetOverlappedResult(pipe_, &overlapped_, &bytes, TRUE) != FALSE;
  }

  HANDLE pipe_;
  HANDLE event_;
  OVERLAPPED overlapped_ = {};
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024);  // requests are small
};

int Run() {
  const std::vector<std::wstring> args = Arguments();
  if (args.size() != 2 && args.size() != 3) return 2;
  const size_t pieceBytes = args.size() == 3 ? std::wcstoul(args[2].c_str(), nullptr, 10) : 0;
  std::vector<uint8_t> reply;
  if (!bench::ReadReplyFile(args[1], reply)) return 3;
  const std::wstring path = L"\\\\.\\pipe\\" + args[0];
  // Created exactly as the broker creates its pipe.
  UniqueFileHandle pipe{CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
      2000, nullptr)};
  UniqueHandle event = CreateManualResetEvent();
  if (!pipe || !event) return 4;
  EchoPipe echo(pipe.get(), event.get());
  if (!echo.Connect()) return 5;
  while (echo.ReadRequest()) {
    if (!echo.Write(reply, pieceBytes)) return 6;
  }
  return 0;  // the client closed the pipe
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
