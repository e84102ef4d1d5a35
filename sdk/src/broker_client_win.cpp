/*
 * Starts or joins a broker process over a named pipe and sends it requests, each answered by
 * exactly one reply. State lives in a ClientState created on first use by Start or Connect; it
 * holds a mutex, the connection, the broker's process handle and id, and a word buffer reused
 * between messages. Every typed request builds its arguments and goes through Request, which takes
 * the lock and calls Exchange to encode, write and read back. Any transport, framing or
 * reply-shape fault closes the connection, so later calls report Disconnected until Start or
 * Connect succeeds again. Close ends the session and collects the broker's exit code if it has
 * exited.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <atomic>
#include <new>

#include "broker/common/protocol.h"
#include "broker/common/wide.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/wire_format.h"
#include "sdk/src/client_state_win.h"
#include "sdk/src/reply_text.h"
#include "vantrel/broker_client.hpp"

namespace vantrel {

namespace detail {
// Only Start and Connect reach this, so other calls made before either one find no state and
// report Disconnected, false, 0 or -1. The allocation uses nothrow new, so a failure returns null
// instead of throwing, and callers turn that into OutOfMemory.
ClientState* Access::Of(BrokerClient& client) noexcept {
  if (!client.state_) client.state_.reset(new (std::nothrow) ClientState);
  return client.state_.get();
}
}  // namespace detail

namespace {

using detail::ClientState;
using detail::ReadOutcome;
using detail::ReceivedMessage;

// The shipped header restates the broker's statuses and hives; they must not drift apart.
static_assert(static_cast<int32_t>(Status::Success) == ToWire(BrokerStatus::Success) &&
              static_cast<int32_t>(Status::NotFound) == ToWire(BrokerStatus::NotFound) &&
              static_cast<int32_t>(Status::Denied) == ToWire(BrokerStatus::Denied) &&
              static_cast<int32_t>(Status::Failed) == ToWire(BrokerStatus::Failed) &&
              static_cast<int32_t>(Status::BadRequest) == ToWire(BrokerStatus::BadRequest));
static_assert(static_cast<int32_t>(Hive::CurrentUser) == ToWire(RegistryHive::CurrentUser) &&
              static_cast<int32_t>(Hive::LocalMachine) == ToWire(RegistryHive::LocalMachine));

// "vantrel-<pid>-<counter>-<random>": unique per start, and hard to guess for a process that
// would like to create the pipe first and pose as the broker.
std::u16string FreshPipeName() {
  // Static and atomic, so each start in this process gets a new number even when the random part
  // repeats. The pre-increment makes the first name use 1.
  static std::atomic<uint32_t> counter{0};
  uint64_t random = 0;
  // Fills all eight bytes of `random` from the system's preferred generator; no algorithm handle
  // is needed with this flag.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&random), sizeof random,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Fallback when the generator fails: the performance counter times a fixed constant. The
    // result still differs between calls but is far easier to guess than real random bytes.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    random = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull;
  }
  // With process id 4120, counter 1 and random 17, the name is u"vantrel-4120-1-17".
  return u"vantrel-" + text::FormatDecimal(GetCurrentProcessId()) + u"-" +
         text::FormatDecimal(++counter) + u"-" + text::FormatDecimal(random);
}

// BrokerEnded maps to StartFailed, since the launched process died before the pipe opened, and
// WrongServer maps to Disconnected. The trailing return covers values outside the enumeration.
Status FromOpen(detail::OpenOutcome outcome) {
  switch (outcome) {
    case detail::OpenOutcome::Connected:
      return Status::Success;
    case detail::OpenOutcome::TimedOut:
      return Status::TimedOut;
    case detail::OpenOutcome::BrokerEnded:
      return Status::StartFailed;
    case detail::OpenOutcome::WrongServer:
      return Status::Disconnected;
  }
  return Status::Disconnected;
}

// Sends one message and reads the one reply it is answered with. The caller holds the lock.
Status Exchange(ClientState& state, int32_t id, std::vector<MsgParam>& params, int32_t replyId,
                size_t replyParams, ReceivedMessage& reply, uint32_t timeoutMs) {
  if (!state.connection.open()) return Status::Disconnected;
  // The encoder takes over the buffer left by the previous exchange so its capacity is reused.
  // Every path below hands it back with TakeWords before returning; otherwise state.words would
  // stay moved-from.
  ipc::Encoder encoder(std::move(state.words));
  if (!ipc::EncodeParams(encoder, id, params)) {
    state.words = encoder.TakeWords();
    return Status::InvalidArgument;
  }
  const std::vector<uint64_t>& words = encoder.words();
  if (words.size() > static_cast<size_t>(wire::MaxTotalWords)) {
    state.words = encoder.TakeWords();
    return Status::InvalidArgument;  // the broker would refuse it and end the session
  }
  // One budget covers both the write and the read. For example, with timeoutMs 1000 and a write
  // taking 300 ms, Receive gets 700; if the write took 1200, Receive gets 0.
  const ULONGLONG start = GetTickCount64();
  const bool written = state.connection.Write(reinterpret_cast<const uint8_t*>(words.data()),
                                              words.size() * sizeof(uint64_t), timeoutMs);
  state.words = encoder.TakeWords();
  const ULONGLONG spent = GetTickCount64() - start;
  if (!written) {
    state.connection.Close();  // a message cut short leaves the stream unusable
    // A failed write counts as TimedOut only when it used up the whole budget; any earlier failure
    // means the pipe broke.
    return spent >= timeoutMs ? Status::TimedOut : Status::Disconnected;
  }
  const uint32_t left = spent >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - spent);
  // Every outcome except Message closes the connection, because a partly read or unreadable reply
  // leaves the stream out of step.
  switch (state.connection.Receive(reply, left)) {
    case ReadOutcome::Message:
      break;
    case ReadOutcome::TimedOut:
      state.connection.Close();
      return Status::TimedOut;
    case ReadOutcome::Closed:
      state.connection.Close();
      return Status::Disconnected;
    case ReadOutcome::Malformed:
      state.connection.Close();
      return Status::BadReply;
  }
  // Callers index params[0] and params[1] directly, relying on this count check; for both message
  // kinds here, replyParams is 2.
  if (reply.id != replyId || reply.params.size() != replyParams) {
    state.connection.Close();
    return Status::BadReply;
  }
  return Status::Success;
}

}  // namespace

// Returns a static string literal. Any value outside the enumeration gives "Unknown", for instance
// a broker status with no matching name passed through by Request.
const char* StatusName(Status status) noexcept {
  switch (status) {
    case Status::Success:
      return "Success";
    case Status::NotFound:
      return "NotFound";
    case Status::Denied:
      return "Denied";
    case Status::Failed:
      return "Failed";
    case Status::BadRequest:
      return "BadRequest";
    case Status::TimedOut:
      return "TimedOut";
    case Status::Disconnected:
      return "Disconnected";
    case Status::BadReply:
      return "BadReply";
    case Status::InvalidArgument:
      return "InvalidArgument";
    case Status::OutOfMemory:
      return "OutOfMemory";
    case Status::StartFailed:
      return "StartFailed";
  }
  return "Unknown";
}

BrokerClient::BrokerClient() noexcept = default;
BrokerClient::~BrokerClient() = default;
BrokerClient::BrokerClient(BrokerClient&& other) noexcept = default;
BrokerClient& BrokerClient::operator=(BrokerClient&& other) noexcept = default;

// A live connection is refused with InvalidArgument instead of being replaced. The path must be
// non-empty and free of quotes and NULs, because it is wrapped in quotes on the command line and
// handed over as a NUL-terminated string.
Status BrokerClient::Start(const std::u16string& brokerPath, uint32_t timeoutMs) noexcept {
  try {
    ClientState* state = detail::Access::Of(*this);
    if (state == nullptr) return Status::OutOfMemory;
    // The lock is held for the whole launch, so a concurrent Start or Connect waits and then sees
    // the connection as open.
    std::lock_guard<std::mutex> hold(state->lock);
    if (state->connection.open()) return Status::InvalidArgument;  // already connected
    if (brokerPath.empty() || brokerPath.find(u'"') != std::u16string::npos ||
        brokerPath.find(u'\0') != std::u16string::npos) {
      return Status::InvalidArgument;
    }
    const std::u16string pipeName = FreshPipeName();
    // For C:\b\broker.exe and process 4120, this gives "\"C:\b\broker.exe\"
    // --ipc=vantrel-4120-1-17 --proc=4120".
    std::u16string commandLine = u"\"" + brokerPath + u"\" --ipc=" + pipeName + u" --proc=" +
                                 text::FormatDecimal(GetCurrentProcessId());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // No inherited handles, no console, no debugging: the broker gets nothing of the plug-in
    // but its command line.
    if (!CreateProcessW(WidePtr(brokerPath), WidePtr(commandLine), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
      return Status::StartFailed;
    }
    // The thread handle is only closed, when this scope ends; the process handle is kept for Open,
    // Close and termination.
    UniqueHandle thread{info.hThread};
    state->brokerProcess.reset(info.hProcess);
    state->brokerProcessId = info.dwProcessId;
    const Status opened =
        FromOpen(state->connection.Open(pipeName, timeoutMs, state->brokerProcess.get()));
    if (opened != Status::Success) {
      // A broker that never got its peer would wait for ever.
      TerminateProcess(state->brokerProcess.get(), 1);
      state->brokerProcess.reset();
      state->brokerProcessId = 0;
    }
    return opened;
  } catch (...) {
    return Status::OutOfMemory;
  }
}

// Joins a pipe whose name the caller already knows. No process is recorded, so Close on such a
// client returns -1 and broker_process_id stays as the last Close left it.
Status BrokerClient::Connect(const std::u16string& pipeName, uint32_t timeoutMs) noexcept {
  try {
    ClientState* state = detail::Access::Of(*this);
    if (state == nullptr) return Status::OutOfMemory;
    std::lock_guard<std::mutex> hold(state->lock);
    if (state->connection.open()) return Status::InvalidArgument;
    return FromOpen(state->connection.Open(pipeName, timeoutMs, nullptr));
  } catch (...) {
    return Status::OutOfMemory;
  }
}

// Returns false without creating the state.
bool BrokerClient::connected() const noexcept {
  if (!state_) return false;
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->connection.open();
}

uint32_t BrokerClient::broker_process_id() const noexcept {
  if (!state_) return 0;
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->brokerProcessId;
}

// Closes the pipe first, then waits up to timeoutMs for the broker. The exit code is returned only
// if the process ended in time and the code could be read; otherwise the result is -1. The handle
// is released either way, and the broker is not terminated here.
int32_t BrokerClient::Close(uint32_t timeoutMs) noexcept {
  if (!state_) return -1;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->connection.Close();
  int32_t code = -1;
  if (state_->brokerProcess &&
      WaitForSingleObject(state_->brokerProcess.get(), timeoutMs) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    if (GetExitCodeProcess(state_->brokerProcess.get(), &exitCode)) {
      code = static_cast<int32_t>(exitCode);
    }
  }
  state_->brokerProcess.reset();
  state_->brokerProcessId = 0;
  return code;
}

Status BrokerClient::Request(int32_t kind, int32_t hive, const std::u16string& arg1,
                             const std::u16string& arg2, const std::u16string& arg3,
                             std::u16string& reply, uint32_t timeoutMs) noexcept {
  try {
    // Cleared first, so every failure before a reply arrives leaves `reply` empty.
    reply.clear();
    if (!state_) return Status::Disconnected;
    std::vector<MsgParam> params;
    // Every request carries five parameters in this order: kind, hive and three strings, with
    // unused strings sent empty.
    params.reserve(5);
    params.push_back(MakeInt32Param(kind));
    params.push_back(MakeInt32Param(hive));
    params.push_back(MakeWStringParam(arg1));
    params.push_back(MakeWStringParam(arg2));
    params.push_back(MakeWStringParam(arg3));
    ReceivedMessage message;
    std::lock_guard<std::mutex> hold(state_->lock);
    const Status exchanged = Exchange(*state_, ToWire(MessageId::BrokerRequest), params,
                                      ToWire(MessageId::BrokerReply), 2, message, timeoutMs);
    if (exchanged != Status::Success) return exchanged;
    const MsgParam& status = message.params[0];
    // The status must be an Int32 and not negative, or the reply is treated as malformed and the
    // session closed. A non-negative value becomes a Status directly; its values line up with the
    // broker's through the static_asserts, and a value with no name passes through unchanged.
    if (status.tag != static_cast<int32_t>(MsgParamTag::Int32) || status.value < 0) {
      state_->connection.Close();
      return Status::BadReply;
    }
    // The text is taken whatever the broker's status is, so a failed broker operation can still
    // return text to the caller.
    reply = std::move(message.params[1].wtext);
    return static_cast<Status>(status.value);
  } catch (...) {
    return Status::OutOfMemory;
  }
}

Status BrokerClient::OpenPluginChannel(uint32_t processId, PluginChannel& channel,
                                       uint32_t timeoutMs) noexcept {
  try {
    // Reset first, so a failed call leaves a default channel.
    channel = PluginChannel{};
    if (!state_) return Status::Disconnected;
    std::vector<MsgParam> params;
    params.push_back(MakeUInt32Param(processId));
    ReceivedMessage message;
    std::lock_guard<std::mutex> hold(state_->lock);
    const Status exchanged =
        Exchange(*state_, ToWire(MessageId::GetHandleToPluginIPCChannel), params,
                 ToWire(MessageId::GetHandleToPluginIPCChannelReply), 2, message, timeoutMs);
    if (exchanged != Status::Success) return exchanged;
    channel.error = static_cast<uint32_t>(message.params[0].value);
    channel.handle = message.params[1].value;
    // A handle of -1 means the broker could not provide the channel; channel.error keeps the code
    // it sent.
    return channel.handle == -1 ? Status::Failed : Status::Success;
  } catch (...) {
    return Status::OutOfMemory;
  }
}

// ---- Typed requests ------------------------------------------------------------------------

namespace {
// One shared empty string for argument slots a request does not use.
const std::u16string& Empty() {
  static const std::u16string empty;
  return empty;
}
// A plain cast, valid because the static_asserts tie Hive's values to the wire values.
int32_t H(Hive hive) { return static_cast<int32_t>(hive); }
// File, shell and URL requests carry no hive; they send the first one.
constexpr int32_t NoHive = ToWire(RegistryHive::CurrentUser);
}  // namespace

Status BrokerClient::Ping(uint32_t timeoutMs) noexcept {
  std::u16string reply;
  const Status s =
      Request(ToWire(RequestKind::Ping), NoHive, Empty(), Empty(), Empty(), reply, timeoutMs);
  // Broker and transport errors pass through unchanged; only a successful reply whose text is not
  // "pong" becomes BadReply.
  return s == Status::Success && reply != u"pong" ? Status::BadReply : s;
}

Status BrokerClient::GetString(Hive hive, const std::u16string& key, const std::u16string& name,
                               std::u16string& value, uint32_t timeoutMs) noexcept {
  // The reply is written straight into `value`. It is empty after a transport failure, but it
  // holds the broker's text whenever a reply arrived, even one with a failing status.
  return Request(ToWire(RequestKind::GetString), H(hive), key, name, Empty(), value, timeoutMs);
}

Status BrokerClient::SetString(Hive hive, const std::u16string& key, const std::u16string& name,
                               const std::u16string& value, uint32_t timeoutMs) noexcept {
  std::u16string reply;
  return Request(ToWire(RequestKind::SetString), H(hive), key, name, value, reply, timeoutMs);
}

namespace {
// A request whose reply is a decimal number no greater than `max`.
template <typename Call>
Status NumberReply(Call&& call, uint64_t max, uint64_t& value) noexcept {
  // `call` must fill `reply` and return its Status. Parsing happens only on Success, so a failing
  // call leaves `value` as the caller set it.
  std::u16string reply;
  const Status s = call(reply);
  if (s != Status::Success) return s;
  // With max set to UINT32_MAX, a reply of "4294967296" exceeds the bound and yields BadReply.
  return text::ParseDecimal(reply, max, value) ? Status::Success : Status::BadReply;
}
}  // namespace

Status BrokerClient::GetDword(Hive hive, const std::u16string& key, const std::u16string& name,
                              uint32_t& value, uint32_t timeoutMs) noexcept {
  uint64_t number = 0;
  const Status s = NumberReply(
      [&](std::u16string& reply) {
        return Request(ToWire(RequestKind::GetDword), H(hive), key, name, Empty(), reply,
                       timeoutMs);
      },
      UINT32_MAX, number);
  // `number` starts at 0, so any failure before parsing leaves `value` at 0.
  value = static_cast<uint32_t>(number);
  return s;
}

Status BrokerClient::GetQword(Hive hive, const std::u16string& key, const std::u16string& name,
                              uint64_t& value, uint32_t timeoutMs) noexcept {
  // Zeroed here because `value` itself is NumberReply's output, which it does not touch when the
  // request fails.
  value = 0;
  return NumberReply(
      [&](std::u16string& reply) {
        return Request(ToWire(RequestKind::GetQword), H(hive), key, name, Empty(), reply,
                       timeoutMs);
      },
      UINT64_MAX, value);
}

Status BrokerClient::SetDword(Hive hive, const std::u16string& key, const std::u16string& name,
                              uint32_t value, uint32_t timeoutMs) noexcept {
  // The try covers FormatDecimal, which allocates before Request's own handler can catch anything.
  try {
    std::u16string reply;
    return Request(ToWire(RequestKind::SetDword), H(hive), key, name, text::FormatDecimal(value),
                   reply, timeoutMs);
  } catch (...) {
    return Status::OutOfMemory;
  }
}

Status BrokerClient::SetQword(Hive hive, const std::u16string& key, const std::u16string& name,
                              uint64_t value, uint32_t timeoutMs) noexcept {
  try {
    std::u16string reply;
    return Request(ToWire(RequestKind::SetQword), H(hive), key, name, text::FormatDecimal(value),
                   reply, timeoutMs);
  } catch (...) {
    return Status::OutOfMemory;
  }
}

// Expands to the whole body: it declares a throwaway reply and returns Request's status. It relies
// on a `timeoutMs` parameter in scope, so it only fits functions that name their timeout that way.
#define VANTREL_SIMPLE_REQUEST(kind, hive, a1, a2, a3) \
  std::u16string reply;                                \
  return Request(kind, hive, a1, a2, a3, reply, timeoutMs)

Status BrokerClient::RemoveValue(Hive hive, const std::u16string& key, const std::u16string& name,
                                 uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::RemoveValue), H(hive), key, name, Empty());
}
Status BrokerClient::RemoveKey(Hive hive, const std::u16string& key, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::RemoveKey), H(hive), key, Empty(), Empty());
}
Status BrokerClient::RemoveTree(Hive hive, const std::u16string& key, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::RemoveTree), H(hive), key, Empty(), Empty());
}
// The answer is carried only by the returned Status; the reply text is thrown away.
Status BrokerClient::HasKey(Hive hive, const std::u16string& key, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::HasKey), H(hive), key, Empty(), Empty());
}
Status BrokerClient::CopyTree(Hive hive, const std::u16string& fromKey, const std::u16string& toKey,
                              uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::CopyTree), H(hive), fromKey, toKey, Empty());
}
Status BrokerClient::HasAppFile(const std::u16string& path, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::HasAppFile), NoHive, path, Empty(), Empty());
}
Status BrokerClient::RemoveAppFile(const std::u16string& path, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::RemoveAppFile), NoHive, path, Empty(), Empty());
}
Status BrokerClient::CopyFileIn(const std::u16string& source, const std::u16string& destination,
                                uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::CopyFileIn), NoHive, source, destination, Empty());
}
Status BrokerClient::ExportFile(const std::u16string& source, const std::u16string& destination,
                                uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::ExportFile), NoHive, source, destination, Empty());
}
Status BrokerClient::ShellOpen(const std::u16string& target, uint32_t timeoutMs) noexcept {
  VANTREL_SIMPLE_REQUEST(ToWire(RequestKind::ShellOpen), NoHive, target, Empty(), Empty());
}

#undef VANTREL_SIMPLE_REQUEST

Status BrokerClient::ListSubkeys(Hive hive, const std::u16string& key,
                                 std::vector<std::u16string>& names, uint32_t timeoutMs) noexcept {
  try {
    // Cleared on entry and again in the handler, so a thrown exception leaves no partial list.
    names.clear();
    std::u16string reply;
    const Status s =
        Request(ToWire(RequestKind::ListSubkeys), H(hive), key, Empty(), Empty(), reply, timeoutMs);
    if (s != Status::Success) return s;
    return text::SplitList(reply, names) ? Status::Success : Status::BadReply;
  } catch (...) {
    names.clear();
    return Status::OutOfMemory;
  }
}

Status BrokerClient::ListValues(Hive hive, const std::u16string& key,
                                std::vector<NamedValue>& values, uint32_t timeoutMs) noexcept {
  try {
    values.clear();
    std::u16string reply;
    const Status s =
        Request(ToWire(RequestKind::ListValues), H(hive), key, Empty(), Empty(), reply, timeoutMs);
    if (s != Status::Success) return s;
    std::vector<std::u16string> items;
    // The list alternates name and value, so an odd count cannot pair up. For example, four items
    // give two NamedValues.
    if (!text::SplitList(reply, items) || items.size() % 2 != 0) return Status::BadReply;
    values.reserve(items.size() / 2);
    for (size_t i = 0; i < items.size(); i += 2) {
      values.push_back(NamedValue{std::move(items[i]), std::move(items[i + 1])});
    }
    return Status::Success;
  } catch (...) {
    values.clear();
    return Status::OutOfMemory;
  }
}

Status BrokerClient::ReadAppFile(const std::u16string& path, std::vector<uint8_t>& bytes,
                                 uint32_t timeoutMs) noexcept {
  try {
    bytes.clear();
    std::u16string reply;
    const Status s =
        Request(ToWire(RequestKind::ReadAppFile), NoHive, path, Empty(), Empty(), reply, timeoutMs);
    if (s != Status::Success) return s;
    // The file contents travel as hex text in the reply string and are decoded into `bytes`.
    return text::DecodeHex(reply, bytes) ? Status::Success : Status::BadReply;
  } catch (...) {
    bytes.clear();
    return Status::OutOfMemory;
  }
}

Status BrokerClient::WriteAppFile(const std::u16string& path, const uint8_t* data, size_t size,
                                  uint32_t timeoutMs) noexcept {
  try {
    // A null pointer is accepted only together with size 0; that sends the hex encoding of zero
    // bytes.
    if (data == nullptr && size != 0) return Status::InvalidArgument;
    std::u16string reply;
    return Request(ToWire(RequestKind::WriteAppFile), NoHive, path, Empty(),
                   text::EncodeHex(data, size), reply, timeoutMs);
  } catch (...) {
    return Status::OutOfMemory;
  }
}

Status BrokerClient::StartUrlCheck(const std::u16string& url, uint32_t& id,
                                   uint32_t timeoutMs) noexcept {
  // The id must fit in 32 bits. It stays 0 if the request or parsing fails.
  id = 0;
  uint64_t number = 0;
  const Status s = NumberReply(
      [&](std::u16string& reply) {
        return Request(ToWire(RequestKind::UrlCheckStart), NoHive, url, Empty(), Empty(), reply,
                       timeoutMs);
      },
      UINT32_MAX, number);
  id = static_cast<uint32_t>(number);
  return s;
}

Status BrokerClient::PollUrlCheck(uint32_t id, UrlCheckOutcome& outcome,
                                  uint32_t timeoutMs) noexcept {
  try {
    outcome = UrlCheckOutcome{};
    std::u16string reply;
    // The id travels as decimal text in the first string slot.
    const Status s = Request(ToWire(RequestKind::UrlCheckPoll), NoHive, text::FormatDecimal(id),
                             Empty(), Empty(), reply, timeoutMs);
    if (s != Status::Success) return s;
    text::UrlState state;
    if (!text::ParseUrlOutcome(reply, state, outcome.code)) return Status::BadReply;
    // Any parsed state other than Pending or Http maps to Error.
    outcome.state = state == text::UrlState::Pending ? UrlCheckOutcome::State::Pending
                    : state == text::UrlState::Http  ? UrlCheckOutcome::State::Http
                                                     : UrlCheckOutcome::State::Error;
    return Status::Success;
  } catch (...) {
    return Status::OutOfMemory;
  }
}

}  // namespace vantrel
