// VantrelBroker SDK for plug-ins written in C++ (C++17 or later, Windows).
//
// A BrokerClient starts the broker beside the plug-in, connects to it and offers one call per
// request. Every call takes a time-out in milliseconds and returns a Status: the broker's own
// status (0 to 4) when a reply arrived, or a negative value when none could be had.
//
// Threads: a client serves one request at a time. Calls from several threads are safe; they are
// queued on a lock inside the client, so a call may wait for another thread's call to finish
// before its own time-out starts. Use one client per thread when requests must not wait on
// each other.
//
// No call throws: failures, an exhausted memory included, come back as a Status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

enum class Status : int32_t {
  Success = 0,
  NotFound = 1,
  Denied = 2,  // the broker's access policy refused the request and logged why
  Failed = 3,
  BadRequest = 4,
  // No reply from the broker. After TimedOut and BadReply the connection is closed, because a
  // late or unreadable reply could not be told apart from the next one.
  TimedOut = -1,
  Disconnected = -2,  // not connected, or the broker closed the pipe
  BadReply = -3,
  InvalidArgument = -4,
  OutOfMemory = -5,
  StartFailed = -6,  // the broker program could not be started or ended before it listened
};

const char* StatusName(Status status) noexcept;

enum class Hive : int32_t { CurrentUser = 0, LocalMachine = 1 };

inline constexpr uint32_t DefaultTimeoutMs = 30000;

struct NamedValue {
  std::u16string name;
  std::u16string text;  // empty for values that are not text
};

struct UrlCheckOutcome {
  enum class State { Pending, Http, Error };
  State state = State::Pending;
  uint32_t code = 0;  // the HTTP status, or the Windows error of a check that failed
};

// The private pipe of message 3: its server end, as a handle value in the process named.
struct PluginChannel {
  uint32_t error = 0;    // 0, or the Windows error of the broker's step that failed
  intptr_t handle = -1;  // -1 when nothing was handed over
};

namespace detail {
class ClientState;
struct Access;
}  // namespace detail

class BrokerClient {
 public:
  BrokerClient() noexcept;
  ~BrokerClient();  // closes the pipe; the broker then ends by itself
  BrokerClient(BrokerClient&& other) noexcept;
  BrokerClient& operator=(BrokerClient&& other) noexcept;
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;

  // Starts the broker program at `brokerPath` for this process under a fresh pipe name and
  // connects to it, waiting at most `timeoutMs` for its pipe.
  Status Start(const std::u16string& brokerPath, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  // Connects to a broker started otherwise, listening on \\.\pipe\<pipeName>.
  Status Connect(const std::u16string& pipeName, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  bool connected() const noexcept;
  // The process id of a broker that Start started; 0 otherwise.
  uint32_t broker_process_id() const noexcept;
  // Closes the pipe and waits up to `timeoutMs` for a started broker to end. Returns its exit
  // code (0 after serving), or -1 when it was not started here or is still running.
  int32_t Close(uint32_t timeoutMs = 5000) noexcept;

  Status Ping(uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // Registry values and keys below the vendor's keys.
  Status GetString(Hive hive, const std::u16string& key, const std::u16string& name,
                   std::u16string& value, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status SetString(Hive hive, const std::u16string& key, const std::u16string& name,
                   const std::u16string& value, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status GetDword(Hive hive, const std::u16string& key, const std::u16string& name, uint32_t& value,
                  uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status SetDword(Hive hive, const std::u16string& key, const std::u16string& name, uint32_t value,
                  uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status GetQword(Hive hive, const std::u16string& key, const std::u16string& name, uint64_t& value,
                  uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status SetQword(Hive hive, const std::u16string& key, const std::u16string& name, uint64_t value,
                  uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status RemoveValue(Hive hive, const std::u16string& key, const std::u16string& name,
                     uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status RemoveKey(Hive hive, const std::u16string& key,
                   uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status RemoveTree(Hive hive, const std::u16string& key,
                    uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  // Success when the key exists, NotFound when it does not.
  Status HasKey(Hive hive, const std::u16string& key,
                uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status ListSubkeys(Hive hive, const std::u16string& key, std::vector<std::u16string>& names,
                     uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status ListValues(Hive hive, const std::u16string& key, std::vector<NamedValue>& values,
                    uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status CopyTree(Hive hive, const std::u16string& fromKey, const std::u16string& toKey,
                  uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // Files of the vendor's application-data folder, as bytes.
  Status ReadAppFile(const std::u16string& path, std::vector<uint8_t>& bytes,
                     uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status WriteAppFile(const std::u16string& path, const uint8_t* data, size_t size,
                      uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status HasAppFile(const std::u16string& path, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status RemoveAppFile(const std::u16string& path, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // The temporary exchange folder and the shell.
  Status CopyFileIn(const std::u16string& source, const std::u16string& destination,
                    uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status ExportFile(const std::u16string& source, const std::u16string& destination,
                    uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status ShellOpen(const std::u16string& target, uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // A background HTTP check of a web address, polled until it is no longer pending. Its
  // outcome is delivered once.
  Status StartUrlCheck(const std::u16string& url, uint32_t& id,
                       uint32_t timeoutMs = DefaultTimeoutMs) noexcept;
  Status PollUrlCheck(uint32_t id, UrlCheckOutcome& outcome,
                      uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // Message 3: a private pipe whose server end the broker moves into process `processId`.
  // Success when a pipe was handed over; Failed when the broker answered without one.
  Status OpenPluginChannel(uint32_t processId, PluginChannel& channel,
                           uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

  // Any request kind, with the arguments and the reply text as they travel.
  Status Request(int32_t kind, int32_t hive, const std::u16string& arg1, const std::u16string& arg2,
                 const std::u16string& arg3, std::u16string& reply,
                 uint32_t timeoutMs = DefaultTimeoutMs) noexcept;

 private:
  friend struct detail::Access;
  std::unique_ptr<detail::ClientState> state_;
};

}  // namespace vantrel
