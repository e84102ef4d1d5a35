#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <utility>

#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "peer/peer_client.h"

namespace vantrel {

// Statuses print as their numbers in failure messages, not as raw bytes.
inline void PrintTo(BrokerStatus status, std::ostream* out) { *out << "status " << ToWire(status); }

inline std::wstring BrokerPath() { return peer::ProgramFolder() + L"VantrelBroker.exe"; }

// The vendor folder below the roaming application-data folder, created if missing.
inline std::u16string VendorFolder() {
  const std::u16string folder = RoamingAppDataFolder() + u"\\vantrel";
  CreateDirectoryW(WidePtr(folder), nullptr);
  return folder;
}

// A stand-in for the host process that a broker watches.
class ServedProcess {
 public:
  ServedProcess() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring path = peer::ProgramFolder() + L"served_process.exe";
    if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
      process_.reset(info.hProcess);
      CloseHandle(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~ServedProcess() { End(); }
  DWORD id() const { return id_; }
  void End() {
    if (process_) {
      TerminateProcess(process_.get(), 0);
      WaitForSingleObject(process_.get(), 10000);
      process_.reset();
    }
  }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
};

// A broker started the way a plug-in starts it, with a fresh pipe name, and a connected peer.
class BrokerSession : public ::testing::Test {
 protected:
  void StartBroker(DWORD servedProcessId = GetCurrentProcessId()) {
    ASSERT_TRUE(broker.Start(BrokerPath(), pipeName, servedProcessId));
  }
  void StartAndConnect(DWORD servedProcessId = GetCurrentProcessId()) {
    StartBroker(servedProcessId);
    ASSERT_TRUE(peer.Connect(pipeName, 15000)) << "the broker never created its pipe";
  }
  std::optional<peer::BrokerReply> Ask(RequestKind kind,
                                       RegistryHive hive = RegistryHive::CurrentUser,
                                       std::u16string arg1 = {}, std::u16string arg2 = {},
                                       std::u16string arg3 = {}) {
    return peer::Request(peer, kind, hive, std::move(arg1), std::move(arg2), std::move(arg3));
  }
  // For kinds and hives that have no name.
  std::optional<peer::BrokerReply> AskRaw(int32_t kind, int32_t hive, std::u16string arg1 = {},
                                          std::u16string arg2 = {}, std::u16string arg3 = {}) {
    return peer::Request(peer, kind, hive, std::move(arg1), std::move(arg2), std::move(arg3));
  }
  // Started as a plug-in starts it, through the SDK and undebugged, for tests that need no
  // debug-output lines; `broker` then stays unused.
  void StartThroughSdk() {
    ASSERT_EQ(peer.client().Start(FromWide(BrokerPath()), 15000), vantrel::Status::Success);
    startedThroughSdk_ = true;
  }
  // Closes the peer's end and returns the broker's exit code.
  std::optional<DWORD> Finish() {
    if (startedThroughSdk_) {
      const int32_t code = peer.client().Close(15000);
      return code < 0 ? std::nullopt : std::optional<DWORD>(static_cast<DWORD>(code));
    }
    peer.Close();
    return broker.WaitForExit(15000);
  }

  std::wstring pipeName = peer::FreshPipeName();
  peer::BrokerProcess broker;
  peer::Connection peer;

 private:
  bool startedThroughSdk_ = false;
};

inline bool PipeExists(const std::wstring& name) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  UniqueFileHandle h{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr)};
  return h.valid() || GetLastError() == ERROR_PIPE_BUSY;
}

}  // namespace vantrel
