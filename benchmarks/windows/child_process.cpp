/*
 * Starts, waits for and ends the child processes of the benchmarks, and builds the command lines
 * of the broker and the two echo programs. A ChildProcess owns only the process handle: Start ends
 * any earlier child first, WaitForExit lets go of the handle once the exit code is read, and
 * Terminate kills a child still running. The Start helpers find each program in ProgramFolder()
 * and put its quoted path first on the command line.
 */
#include "benchmarks/windows/child_process.h"

namespace vantrel::bench {

bool ChildProcess::Start(const std::wstring& program, std::wstring commandLine) {
  // Ending the earlier child first means a reused object never leaves it running or loses its
  // handle.
  Terminate();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The command line is taken by value because CreateProcessW needs a writable buffer; no
  // inherited handles and no creation flags.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  // The thread handle is closed at the end of this scope; only the process handle is kept.
  UniqueHandle thread{info.hThread};
  process_.reset(info.hProcess);
  return true;
}

std::optional<DWORD> ChildProcess::WaitForExit(DWORD timeoutMs) {
  DWORD code = 0;
  // Nothing is returned when there is no child, on a time-out or when the exit code cannot be
  // read; the handle is then kept, so Terminate can still end the child.
  if (!process_ || WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_.get(), &code)) {
    return std::nullopt;
  }
  process_.reset();
  return code;
}

void ChildProcess::Terminate() {
  if (!process_) return;
  // Only a child still running, which the zero-length wait times out on, is killed (exit code
  // 255), then waited on for up to 5 s before its handle is closed.
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 255);
    WaitForSingleObject(process_.get(), 5000);
  }
  process_.reset();
}

bool StartBroker(ChildProcess& broker, const std::wstring& pipeName) {
  const std::wstring program = ProgramFolder() + L"VantrelBroker.exe";
  // The broker gets --ipc=<pipe name> and --proc=<this process's id>.
  return broker.Start(program, L"\"" + program + L"\" --ipc=" + pipeName + L" --proc=" +
                                   std::to_wstring(GetCurrentProcessId()));
}

bool StartPipeEcho(ChildProcess& echo, const std::wstring& pipeName, const std::wstring& replyFile,
                   size_t pieceBytes) {
  const std::wstring program = ProgramFolder() + L"pipe_echo.exe";
  std::wstring commandLine = L"\"" + program + L"\" " + pipeName + L" \"" + replyFile + L"\"";
  // A pieceBytes of 0 leaves the argument out, so the echo writes each reply whole.
  if (pieceBytes != 0) commandLine += L" " + std::to_wstring(pieceBytes);
  return echo.Start(program, commandLine);
}

bool StartTransportEcho(ChildProcess& echo, const std::wstring& pipeName,
                        const std::wstring& replyFile) {
  const std::wstring program = ProgramFolder() + L"round_trip_benchmark.exe";
  return echo.Start(
      program, L"\"" + program + L"\" --transport-echo " + pipeName + L" \"" + replyFile + L"\"");
}

}  // namespace vantrel::bench
