#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "broker/ipc/msg_param.h"
#include "broker/ipc/wire_format.h"

namespace vantrel {

// The message under construction, reused for every message of one receive loop.
struct IncomingMessage {
  size_t paramCount = 0;
  std::array<MsgParam, wire::MaxRecords> params;
  int32_t messageId = -1;

  // False refuses the tag, which makes the message invalid.
  bool AddScalar(int32_t tag, uint64_t word);
  // Unknown tags are dropped without error.
  void AddByteString(int32_t tag, const uint8_t* bytes, size_t length);
  void AddWideString(int32_t tag, const uint8_t* units, size_t unitCount);
  void Clear();

 private:
  MsgParam* NextRecord();
};

}  // namespace vantrel
