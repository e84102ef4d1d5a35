#pragma once
#include <cstdint>
#include <string>

#include "broker/common/protocol.h"

namespace vantrel {

// One message parameter in memory. `value` is pointer-sized, so the 32-bit build keeps
// 32 bits of it; that is the one behavioural difference between the builds.
struct MsgParam {
  intptr_t value = 0;
  std::string text;
  std::u16string wtext;
  int32_t tag = 0;
};

inline bool IsScalarTag(int32_t tag) { return tag >= 1 && tag <= 10; }
inline bool IsByteStringTag(int32_t tag) { return tag == 22 || tag == 23 || tag == 26; }
inline bool IsWideStringTag(int32_t tag) { return tag == 24 || tag == 25; }

inline MsgParam MakeScalarParam(MsgParamTag tag, intptr_t value) {
  MsgParam p;
  p.tag = static_cast<int32_t>(tag);
  p.value = value;
  return p;
}
inline MsgParam MakeInt32Param(int32_t value) { return MakeScalarParam(MsgParamTag::Int32, value); }
inline MsgParam MakeUInt32Param(uint32_t value) {
  // Tags 1 to 4 live sign-extended from 32 bits in `value`.
  return MakeScalarParam(MsgParamTag::UInt32, static_cast<int32_t>(value));
}
inline MsgParam MakeIntPtrParam(intptr_t value) {
  return MakeScalarParam(MsgParamTag::IntPtr, value);
}
inline MsgParam MakeWStringParam(std::u16string text) {
  MsgParam p;
  p.tag = static_cast<int32_t>(MsgParamTag::WString);
  p.wtext = std::move(text);
  return p;
}
inline MsgParam MakeBytesParam(MsgParamTag tag, std::string bytes) {
  MsgParam p;
  p.tag = static_cast<int32_t>(tag);
  p.text = std::move(bytes);
  return p;
}

// Building a pointer-typed parameter from a null pointer gives the matching "absent" tag;
// from a terminated string, its characters up to the first NUL.
MsgParam MakeWcharPtrParam(const char16_t* text);
MsgParam MakeCharPtrParam(const char* text);

}  // namespace vantrel
