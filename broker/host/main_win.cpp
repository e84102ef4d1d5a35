#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/host/command_line.h"
#include "broker/host/startup.h"
#include "broker/ipc/pipe_transport.h"

namespace vantrel {
namespace {

enum class StartupWait { Ready, Failed, ServedProcessEnded };

void DispatchQueuedMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Dispatches window messages until the service thread reports. The served process is
// watched too: a plug-in that dies before connecting must not leave the broker behind.
StartupWait WaitForServiceThread(const StartupSync& sync, HANDLE servedProcess) {
  const HANDLE handles[] = {sync.readyEvent, sync.failedEvent, servedProcess};
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(3, handles, FALSE, INFINITE,
                                              PipeTransportWithMessagePump::AllInputWakeMask);
    if (r == WAIT_OBJECT_0) return StartupWait::Ready;
    if (r == WAIT_OBJECT_0 + 2) return StartupWait::ServedProcessEnded;
    if (r == WAIT_OBJECT_0 + 3) {
      DispatchQueuedMessages();
      continue;
    }
    return StartupWait::Failed;  // the failed event, or a failed wait
  }
}

int RunBroker() {
  StartupSync sync;
  UniqueHandle ready{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  UniqueHandle failed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  sync.readyEvent = ready.get();
  sync.failedEvent = failed.get();

  const wchar_t* raw = GetCommandLineW();
  const std::u16string commandLine = FromWide(raw, wcslen(raw));
  const auto parsed = ParseCommandLine(commandLine);
  if (!parsed) return 1;
  const std::u16string pipePath = u"\\\\.\\pipe\\" + parsed->pipeName;

  UniqueHandle servedProcess{
      OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parsed->processId))};
  if (!servedProcess) return 1;

  UniqueFileHandle pipe{CreateNamedPipeW(
      WidePtr(pipePath), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
      2000, nullptr)};
  if (!pipe) return 1;

  std::unique_ptr<ServiceThreadArgs> args(new (std::nothrow) ServiceThreadArgs{&sync, pipe.get()});
  if (!args) return 1;
  ResetEvent(sync.readyEvent);
  ResetEvent(sync.failedEvent);
  UniqueHandle thread{CreateThread(nullptr, 0, ServiceThreadMain, args.get(), 0, nullptr)};
  if (!thread) return 1;
  // From here the service thread owns the pipe and closes it.
  (void)pipe.release();
  sync.serviceThread = thread.get();

  switch (WaitForServiceThread(sync, servedProcess.get())) {
    case StartupWait::Ready:
      break;
    case StartupWait::ServedProcessEnded:
      // The service thread may not have read its args yet; the process ends now anyway.
      (void)args.release();
      return 1;
    default:
      return 1;
  }
  const HANDLE ends[] = {servedProcess.get(), thread.get()};
  const DWORD r = WaitForMultipleObjects(2, ends, FALSE, INFINITE);
  return (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) ? 0 : 1;
}

}  // namespace
}  // namespace vantrel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Returning ends the process and the service thread wherever it stands.
  return vantrel::RunBroker();
}
