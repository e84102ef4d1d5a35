#pragma once
#include <cstdint>

namespace vantrel {

// Result codes of the message layer. Ok keeps the receive loop going; anything else ends it.
enum class IpcResult : intptr_t {
  Ok = 0,
  UnknownMessage = -1,
  EncodeFailed = -3,
  WriteFailed = -4,
  ReadFailed = -5,
  DecodeFailed = -7,
  TooManyParams = -8,
  NoHandler = -10,
};

inline IpcResult IpcResultFromBool(bool value) { return static_cast<IpcResult>(value ? 1 : 0); }

}  // namespace vantrel
