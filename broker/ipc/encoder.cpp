/*
 * Lays out one outgoing message as 64-bit words. Begin reserves the four header words, one type
 * slot per parameter and the end-marker slot. Each Add fills the next type slot and appends that
 * parameter's value words, and Finish writes the identifier, the marker, the trailer and the
 * total. The calls must come in that order; DeferLastWideString may follow Finish. EncodeParams
 * and EncodeMessage drive this sequence for a list of parameters.
 */
#include "broker/ipc/encoder.h"

#include <cstring>
#include <utility>

#include "broker/ipc/wire_format.h"

namespace vantrel::ipc {

bool Encoder::Begin(int32_t paramCount) {
  words_.clear();
  words_.reserve(static_cast<size_t>(paramCount) * 5);
  // Four header words, one per type and one marker: with 2 parameters, slots 4 and 5 hold the
  // types and slot 6 the marker.
  words_.assign(static_cast<size_t>(paramCount) + 5, 0);
  words_[0] = wire::HeaderMagic;
  words_[2] = static_cast<uint64_t>(paramCount);
  // The first ++lastSlot_ writes slot 4, the first type slot.
  lastSlot_ = 3;
  lastWideLengthAt_ = 0;
  return true;
}

void Encoder::AppendBytes(const void* data, size_t length) {
  // A length word comes first, then the data rounded up to whole words.
  words_.push_back(length);
  const size_t dataWords = (length + 7) / 8;
  const size_t at = words_.size();
  words_.resize(at + dataWords, 0);  // the last word's padding stays zero
  if (length != 0) std::memcpy(&words_[at], data, length);
}

bool Encoder::Add(MsgParam& param) {
  const int32_t tag = param.tag;
  lastWideLengthAt_ = 0;
  if (IsScalarTag(tag)) {
    words_[++lastSlot_] = static_cast<uint32_t>(tag);
    // The value is sign-extended to 64 bits.
    words_.push_back(static_cast<uint64_t>(static_cast<int64_t>(param.value)));
  } else if (IsByteStringTag(tag)) {
    words_[++lastSlot_] = static_cast<uint32_t>(tag) | wire::ByteStringFlag;
    AppendBytes(param.text.data(), param.text.size());
    param.text.clear();  // left empty; its storage may serve the next message
  } else if (IsWideStringTag(tag)) {
    // Wide-string type words go out sign-extended: 19 00 00 80 FF FF FF FF for WString.
    const int32_t typeWord = static_cast<int32_t>(static_cast<uint32_t>(tag) | wire::WideStringFlag);
    words_[++lastSlot_] = static_cast<uint64_t>(static_cast<int64_t>(typeWord));
    // Remembered so that DeferLastWideString can find this length word.
    lastWideLengthAt_ = words_.size();
    words_.push_back(param.wtext.size());
    const size_t bytes = param.wtext.size() * sizeof(char16_t);
    const size_t at = words_.size();
    words_.resize(at + (bytes + 7) / 8, 0);
    if (bytes != 0) std::memcpy(&words_[at], param.wtext.data(), bytes);
    param.wtext.clear();
  } else {
    return false;
  }
  return true;
}

void Encoder::Finish(int32_t messageId) {
  words_[1] = static_cast<uint64_t>(static_cast<int64_t>(messageId));
  words_[++lastSlot_] = wire::TypesEndMarker;
  words_.push_back(wire::TrailerMagic);
  // The total counts every word, header and trailer included; two scalars make 7 + 2 + 1 = 10.
  words_[3] = words_.size();
}

bool Encoder::DeferLastWideString(uint64_t units) {
  // Finished, the message ends: ..., the string's length word (0, no data words), trailer.
  if (lastWideLengthAt_ == 0 || words_.size() < 2 || lastWideLengthAt_ != words_.size() - 2 ||
      words_[lastWideLengthAt_] != 0) {
    return false;
  }
  // The length becomes units, the trailer is dropped, and the total grows by the data words: 5
  // units are 10 bytes, which take 2 words.
  words_[lastWideLengthAt_] = units;
  words_.pop_back();
  words_[3] += (units * sizeof(char16_t) + 7) / 8;
  lastWideLengthAt_ = 0;
  return true;
}

bool EncodeParams(Encoder& encoder, int32_t messageId, MsgParam* const* params, size_t count) {
  encoder.Begin(static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    // An unknown tag stops here and leaves a partial message in the encoder.
    if (!encoder.Add(*params[i])) return false;
  }
  encoder.Finish(messageId);
  return true;
}

bool EncodeParams(Encoder& encoder, int32_t messageId, std::vector<MsgParam>& params) {
  // Pointers let the vector form share the pointer form's code.
  std::vector<MsgParam*> pointers;
  pointers.reserve(params.size());
  for (MsgParam& p : params) pointers.push_back(&p);
  return EncodeParams(encoder, messageId, pointers.data(), pointers.size());
}

std::vector<uint8_t> EncodeMessage(int32_t messageId, std::vector<MsgParam> params) {
  Encoder encoder;
  if (!EncodeParams(encoder, messageId, params)) return {};
  const std::vector<uint64_t>& words = encoder.words();
  // The words are copied in host byte order.
  std::vector<uint8_t> out(words.size() * sizeof(uint64_t));
  if (!out.empty()) std::memcpy(out.data(), words.data(), out.size());
  return out;
}

}  // namespace vantrel::ipc
