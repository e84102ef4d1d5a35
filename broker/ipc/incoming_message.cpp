#include "broker/ipc/incoming_message.h"

#include <cstring>

namespace vantrel {

MsgParam* IncomingMessage::NextRecord() {
  if (paramCount >= params.size()) return nullptr;
  return &params[paramCount++];
}

bool IncomingMessage::AddScalar(int32_t tag, uint64_t word) {
  intptr_t value;
  switch (tag) {
    case 1: case 2: case 3: case 4:
      value = static_cast<int32_t>(static_cast<uint32_t>(word));
      break;
    case 5:
      value = static_cast<uint8_t>(word);
      break;
    case 6:
      value = static_cast<uint16_t>(word);
      break;
    case 7:
      value = static_cast<intptr_t>(word);  // the 32-bit build keeps the low half
      break;
    case 8: case 9: case 10:
      value = -1;
      break;
    default:
      return false;
  }
  if (MsgParam* p = NextRecord()) {
    p->tag = tag;
    p->value = value;
  }
  return true;
}

void IncomingMessage::AddByteString(int32_t tag, const uint8_t* bytes, size_t length) {
  if (!IsByteStringTag(tag)) return;
  if (tag == static_cast<int32_t>(MsgParamTag::CharPtr)) {
    const void* nul = std::memchr(bytes, 0, length);
    if (nul != nullptr) length = static_cast<const uint8_t*>(nul) - bytes;
  }
  if (MsgParam* p = NextRecord()) {
    p->tag = tag;
    p->value = 0;
    p->text.assign(reinterpret_cast<const char*>(bytes), length);
  }
}

void IncomingMessage::AddWideString(int32_t tag, const uint8_t* units, size_t unitCount) {
  if (!IsWideStringTag(tag)) return;
  MsgParam* p = NextRecord();
  if (p == nullptr) return;
  p->tag = tag;
  p->value = 0;
  // One copy, no zero-fill first: the traits copy is a memcpy, and the units sit at a word
  // boundary of the receive buffer, so the pointer is suitably aligned.
  p->wtext.assign(reinterpret_cast<const char16_t*>(units), unitCount);
  if (tag == static_cast<int32_t>(MsgParamTag::WcharPtr)) {
    const size_t nul = p->wtext.find(u'\0');
    if (nul != std::u16string::npos) p->wtext.resize(nul);
  }
}

void IncomingMessage::Clear() {
  for (size_t i = 0; i < paramCount; ++i) params[i] = MsgParam{};
  paramCount = 0;
  messageId = -1;
}

}  // namespace vantrel
