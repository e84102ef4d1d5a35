#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "broker/common/unique_handle.h"
#include "peer/peer_client.h"

namespace vantrel::bench {

using peer::FreshPipeName;
using peer::ProgramFolder;

// A server process started the way a plug-in starts its broker: CreateProcessW, no debugger,
// no console of its own. Ended on destruction if it is still running.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&&) = default;
  ChildProcess& operator=(ChildProcess&&) = default;
  ~ChildProcess() { Terminate(); }

  // `commandLine` is whole, the program's quoted path first.
  bool Start(const std::wstring& program, std::wstring commandLine);
  std::optional<DWORD> WaitForExit(DWORD timeoutMs);
  void Terminate();
  HANDLE handle() const { return process_.get(); }

 private:
  UniqueHandle process_;
};

// The broker serving this process on `pipeName`.
bool StartBroker(ChildProcess& broker, const std::wstring& pipeName);
// The bare echo program answering every request with the bytes of `replyFile`: in one write,
// or with `pieceBytes`, in writes of that many bytes.
bool StartPipeEcho(ChildProcess& echo, const std::wstring& pipeName, const std::wstring& replyFile,
                   size_t pieceBytes = 0);
// This program as an echo over the broker's own transport.
bool StartTransportEcho(ChildProcess& echo, const std::wstring& pipeName,
                        const std::wstring& replyFile);

}  // namespace vantrel::bench
