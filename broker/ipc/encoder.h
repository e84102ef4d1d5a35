#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/ipc/msg_param.h"

namespace vantrel::ipc {

// Lays out one outgoing message of 64-bit words.
class Encoder {
 public:
  Encoder() = default;
  // Builds the message in storage that an earlier message left behind (capacity kept).
  explicit Encoder(std::vector<uint64_t>&& storage) : words_(std::move(storage)) {}

  bool Begin(int32_t paramCount);
  // Appends the next parameter; false (nothing written) for a tag outside the table.
  // The parameter's string content is moved into the message.
  bool Add(MsgParam& param);
  // Writes the identifier, the types-end marker, the trailer and the total.
  void Finish(int32_t messageId);
  // For a message whose last parameter, a wide string added empty, is sent in pieces after
  // words(): gives it `units` units and leaves the trailer out of words(). The caller sends the
  // units, zero padding to a whole word, then wire::TrailerMagic. False (nothing changed)
  // after any other last parameter.
  bool DeferLastWideString(uint64_t units);

  const std::vector<uint64_t>& words() const { return words_; }
  void Release() { std::vector<uint64_t>().swap(words_); }
  std::vector<uint64_t> TakeWords() { return std::move(words_); }

 private:
  void AppendBytes(const void* data, size_t length);

  std::vector<uint64_t> words_;
  int32_t lastSlot_ = 0;
  size_t lastWideLengthAt_ = 0;  // 0: the last parameter was no wide string
};

// The one way a message becomes words: `count` parameters in order, then the identifier. False
// (the encoder's words unusable) for a parameter tag outside the table. The callers that write
// to a pipe also refuse a message longer than wire::MaxTotalWords.
bool EncodeParams(Encoder& encoder, int32_t messageId, MsgParam* const* params, size_t count);
bool EncodeParams(Encoder& encoder, int32_t messageId, std::vector<MsgParam>& params);

// One message as bytes in wire order; empty for a parameter tag outside the table.
std::vector<uint8_t> EncodeMessage(int32_t messageId, std::vector<MsgParam> params);
inline std::vector<uint8_t> EncodeMessage(MessageId id, std::vector<MsgParam> params) {
  return EncodeMessage(ToWire(id), std::move(params));
}

}  // namespace vantrel::ipc
