#pragma once
#include <cstdint>

namespace vantrel {

// The words the broker and its peer share: message identifiers, parameter tags, request
// kinds and statuses. The broker, the peer tool, the tests, the fuzzers and the benchmarks
// all name them from here.

enum class MessageId : int32_t {
  KeepAlive = 1,  // with one Int32 0, consumed by the receive loop itself
  GetHandleToPluginIPCChannel = 3,
  GetHandleToPluginIPCChannelReply = 4,
  BrokerRequest = 6,
  BrokerReply = 7,
};

enum class MsgParamTag : int32_t {
  Scalar32A = 1,
  Int32 = 2,
  Scalar32B = 3,
  UInt32 = 4,
  Int8 = 5,
  Int16 = 6,
  IntPtr = 7,
  NullCharPtr = 8,
  NullWcharPtr = 9,
  NullBytes = 10,
  CharPtr = 22,
  String = 23,
  WcharPtr = 24,
  WString = 25,
  Bytes = 26,
};

// What the peer learns of a broker request. Every status but Success comes with an empty reply.
enum class BrokerStatus : int32_t {
  Success = 0,
  NotFound = 1,
  Denied = 2,
  Failed = 3,
  BadRequest = 4,
};

enum class RequestKind : int32_t {
  GetString = 1,
  SetString = 2,
  GetDword = 3,
  SetDword = 4,
  RemoveValue = 5,
  RemoveKey = 6,
  RemoveTree = 7,
  HasKey = 8,
  ListSubkeys = 9,
  ListValues = 10,
  Ping = 11,
  GetQword = 12,
  SetQword = 13,
  ReadAppFile = 14,
  WriteAppFile = 15,
  HasAppFile = 16,
  RemoveAppFile = 17,
  ShellOpen = 18,
  // 19 is unassigned and takes the path of every unknown kind.
  CopyTree = 20,
  CopyFileIn = 21,
  ExportFile = 22,
  UrlCheckStart = 23,
  UrlCheckPoll = 24,
};

// Hive numbers of registry requests; any other number is judged as an unknown hive.
enum class RegistryHive : int32_t { CurrentUser = 0, LocalMachine = 1 };

constexpr int32_t ToWire(MessageId id) { return static_cast<int32_t>(id); }
constexpr int32_t ToWire(MsgParamTag tag) { return static_cast<int32_t>(tag); }
constexpr int32_t ToWire(RequestKind kind) { return static_cast<int32_t>(kind); }
constexpr int32_t ToWire(BrokerStatus status) { return static_cast<int32_t>(status); }
constexpr int32_t ToWire(RegistryHive hive) { return static_cast<int32_t>(hive); }

}  // namespace vantrel
