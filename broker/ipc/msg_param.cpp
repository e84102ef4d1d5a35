/*
 * Builds pointer-typed parameters: a null pointer gets its matching absent tag, and any other text
 * is copied into the parameter's string.
 */
#include "broker/ipc/msg_param.h"

namespace vantrel {

MsgParam MakeWcharPtrParam(const char16_t* text) {
  // A null pointer becomes a scalar parameter with value -1.
  if (text == nullptr) return MakeScalarParam(MsgParamTag::NullWcharPtr, -1);
  MsgParam p;
  p.tag = static_cast<int32_t>(MsgParamTag::WcharPtr);
  p.wtext = text;
  return p;
}

MsgParam MakeCharPtrParam(const char* text) {
  if (text == nullptr) return MakeScalarParam(MsgParamTag::NullCharPtr, -1);
  MsgParam p;
  p.tag = static_cast<int32_t>(MsgParamTag::CharPtr);
  p.text = text;
  return p;
}

}  // namespace vantrel
