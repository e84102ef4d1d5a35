#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/common/unique_handle.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/msg_param.h"
#include "vantrel/broker_client.hpp"

// The test harness's side of the wire. Requests go through the plug-in SDK's connection; this
// layer adds what only tests need: raw messages, and a broker followed through the debugging
// interface for its debug-output lines. Every wait has a time-out.
namespace vantrel::peer {

using Bytes = std::vector<uint8_t>;

// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();
// A pipe name no other broker uses: "vantrel-<pid>-<counter>-<tick>".
std::wstring FreshPipeName();

// A broker process followed through the debugging interface, so that its debug-output lines
// can be read without a debugger. The thread that starts it is the one that follows it. For
// tests and `vantrel-peer --log` only: a plug-in starts its broker through the SDK.
class BrokerProcess {
 public:
  BrokerProcess() = default;
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;
  ~BrokerProcess();  // ends a broker still running

  // The whole command line, program path first, exactly as the broker will read it. Without
  // `followDebugOutput` the broker runs undebugged (for timing) and Lines() stays empty.
  bool Start(const std::wstring& programPath, const std::wstring& commandLine,
             bool followDebugOutput = true);
  // The usual way: " --ipc=NAME --proc=PID".
  bool Start(const std::wstring& programPath, const std::wstring& pipeName, DWORD servedProcessId);

  std::optional<DWORD> WaitForExit(DWORD timeoutMs);
  std::vector<std::string> Lines();
  // Waits until at least `count` lines have arrived.
  bool WaitForLines(size_t count, DWORD timeoutMs);
  // The code of the last exception that the broker left unhandled (its second chance), if any.
  std::optional<DWORD> UnhandledException();
  DWORD processId() const { return processId_; }
  HANDLE process() const { return process_.get(); }
  void Terminate();

 private:
  void Follow(std::wstring programPath, std::wstring commandLine, bool debug);

  std::thread follower_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool startFailed_ = false;
  std::optional<DWORD> exitCode_;
  std::optional<DWORD> unhandledException_;
  std::vector<std::string> lines_;
  UniqueHandle process_;
  DWORD processId_ = 0;
};

struct Message {
  int32_t id = -1;
  std::vector<MsgParam> params;
};

// The SDK's client connection, with raw messages beside its requests.
class Connection {
 public:
  bool Connect(const std::wstring& pipeName, DWORD timeoutMs);
  bool SendRaw(const Bytes& bytes, DWORD timeoutMs = 10000);
  bool Send(int32_t id, std::vector<MsgParam> params, DWORD timeoutMs = 10000);
  bool Send(MessageId id, std::vector<MsgParam> params, DWORD timeoutMs = 10000) {
    return Send(ToWire(id), std::move(params), timeoutMs);
  }
  // The next whole message, or nothing on time-out, a closed pipe or a malformed stream.
  std::optional<Message> Receive(DWORD timeoutMs);
  void Close() { client_.Close(0); }
  HANDLE handle();
  vantrel::BrokerClient& client() { return client_; }

 private:
  vantrel::BrokerClient client_;
};

struct BrokerReply {
  BrokerStatus status = static_cast<BrokerStatus>(-1);
  std::u16string reply;
};

using ipc::EncodeMessage;
std::vector<MsgParam> BrokerRequestParams(int32_t kind, int32_t hive, std::u16string arg1,
                                          std::u16string arg2, std::u16string arg3);
inline std::vector<MsgParam> BrokerRequestParams(RequestKind kind, RegistryHive hive,
                                                 std::u16string arg1, std::u16string arg2,
                                                 std::u16string arg3) {
  return BrokerRequestParams(ToWire(kind), ToWire(hive), std::move(arg1), std::move(arg2),
                             std::move(arg3));
}
// Message 6 and its reply 7, through the SDK; nothing when no reply came. The numeric form
// also sends kinds and hives that have no name.
std::optional<BrokerReply> Request(Connection& connection, int32_t kind, int32_t hive,
                                   std::u16string arg1 = {}, std::u16string arg2 = {},
                                   std::u16string arg3 = {}, DWORD timeoutMs = 20000);
inline std::optional<BrokerReply> Request(Connection& connection, RequestKind kind,
                                          RegistryHive hive = RegistryHive::CurrentUser,
                                          std::u16string arg1 = {}, std::u16string arg2 = {},
                                          std::u16string arg3 = {}, DWORD timeoutMs = 20000) {
  return Request(connection, ToWire(kind), ToWire(hive), std::move(arg1), std::move(arg2),
                 std::move(arg3), timeoutMs);
}

}  // namespace vantrel::peer
