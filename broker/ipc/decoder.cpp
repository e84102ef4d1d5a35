/*
 * Decodes one message at a time with a state machine that runs Header, Types, Values and Trailer,
 * then Done. Each Step runs states until one needs more bytes, finds a fault or completes;
 * readOffset_ walks through buffer_, which only loses bytes when a trailer is accepted.
 * remainingWords_ counts the words of the declared total not yet accounted for, and types_ carries
 * the type words from Types to Values. After Complete, Reset is needed before the next Step, or
 * Run returns Invalid.
 */
#include "broker/ipc/decoder.h"

#include <cstring>

#include "broker/ipc/wire_format.h"

namespace vantrel::ipc {

uint64_t Decoder::ReadWord() {
  uint64_t word;
  // memcpy reads a word at any alignment; every caller has checked first that eight bytes are
  // unread.
  std::memcpy(&word, buffer_.data() + readOffset_, sizeof word);
  readOffset_ += sizeof word;
  return word;
}

DecodeResult Decoder::Step() {
  // Kept so that Fill knows whether the last step wanted more bytes.
  lastResult_ = Run();
  return lastResult_;
}

DecodeResult Decoder::Run() {
  for (;;) {
    DecodeResult r;
    switch (state_) {
      case DecoderState::Header: r = StepHeader(); break;
      case DecoderState::Types: r = StepTypes(); break;
      case DecoderState::Values: r = StepValues(); break;
      case DecoderState::Trailer: r = StepTrailer(); break;
      default: return DecodeResult::Invalid;  // a call after Complete without a reset
    }
    if (r != DecodeResult::GoOn) return r;
  }
}

DecodeResult Decoder::StepHeader() {
  // Four words: magic, identifier, parameter count and total word count.
  if (Unread() < 4 * wire::WordBytes) return DecodeResult::NeedMore;
  // Only the low 32 bits of these words are compared or kept.
  if (static_cast<uint32_t>(ReadWord()) != wire::HeaderMagic) return DecodeResult::Invalid;
  const int32_t id = static_cast<int32_t>(ReadWord());
  if (id < 0) return DecodeResult::Invalid;
  paramCount_ = static_cast<int32_t>(ReadWord());
  if (paramCount_ < 1 || paramCount_ > wire::MaxHeaderCount) return DecodeResult::Invalid;
  remainingWords_ = static_cast<int32_t>(ReadWord());
  if (remainingWords_ < wire::MinTotalWords || remainingWords_ > wire::MaxTotalWords) {
    return DecodeResult::Invalid;
  }
  message_->messageId = id;
  if (paramCount_ > wire::MaxParams) return DecodeResult::Invalid;
  // A message starts at offset 0, because the trailer step erases the bytes before it and Reset
  // zeroes the offset. For example, a total of 8 words puts the trailer at bytes 56 to 63, so
  // valuesEnd_ is 56.
  valuesEnd_ = (static_cast<size_t>(remainingWords_) - 1) * wire::WordBytes;
  remainingWords_ -= wire::HeaderWords;
  state_ = DecoderState::Types;
  return GoOnIfWordBuffered();
}

DecodeResult Decoder::StepTypes() {
  const size_t n = static_cast<size_t>(paramCount_);
  // n type words plus the end-marker word.
  if (Unread() < (n + 1) * wire::WordBytes) return DecodeResult::NeedMore;
  for (size_t i = 0; i < n; ++i) types_.push_back(static_cast<uint32_t>(ReadWord()));
  if (static_cast<uint32_t>(ReadWord()) != wire::TypesEndMarker) return DecodeResult::Invalid;
  remainingWords_ -= paramCount_ + 1;
  // Every parameter takes at least one value word, and the trailer one more, all inside
  // the declared total.
  if (remainingWords_ < paramCount_ + 1) return DecodeResult::Invalid;
  state_ = DecoderState::Values;
  return GoOnIfWordBuffered();
}

DecodeResult Decoder::StepValues() {
  // Values are decoded only once the whole rest of the message is buffered.
  if (Unread() < static_cast<size_t>(remainingWords_) * wire::WordBytes) {
    return DecodeResult::NeedMore;
  }
  for (const uint32_t type : types_) {
    // Checked before every value word, so no value is read from the trailer or beyond it.
    if (readOffset_ + wire::WordBytes > valuesEnd_) return DecodeResult::Invalid;
    const bool bytes = (type & wire::ByteStringFlag) != 0;
    // When both flags are set, the byte-string flag wins.
    const bool wide = !bytes && (type & wire::WideStringFlag) != 0;
    if (!bytes && !wide) {
      if (!message_->AddScalar(static_cast<int32_t>(type), ReadWord())) {
        return DecodeResult::Invalid;
      }
      continue;
    }
    const int32_t tag = static_cast<int32_t>(type & ~(bytes ? wire::ByteStringFlag
                                                            : wire::WideStringFlag));
    const int32_t length = static_cast<int32_t>(ReadWord());
    // A negative length, or data that would run past the trailer, skips the string: only its
    // length word is consumed. Sizes are 64-bit so that a length near 2^31 cannot wrap in
    // the 32-bit build.
    if (length < 0) continue;
    const uint64_t payload = bytes ? uint64_t{static_cast<uint32_t>(length)}
                                   : uint64_t{static_cast<uint32_t>(length)} * 2;
    // Data is rounded up to whole words; a 5-unit wide string is 10 bytes, so it takes 16.
    const uint64_t dataBytes = (payload + 7) / 8 * wire::WordBytes;
    // The check at the top of the loop left readOffset_ at or below valuesEnd_, so this
    // subtraction cannot wrap.
    if (dataBytes > valuesEnd_ - readOffset_) continue;
    const uint8_t* data = buffer_.data() + readOffset_;
    if (bytes) {
      message_->AddByteString(tag, data, static_cast<size_t>(payload));
    } else {
      message_->AddWideString(tag, data, static_cast<size_t>(length));
    }
    // Data is skipped in whole words, so the next value starts on a word boundary.
    readOffset_ += static_cast<size_t>(dataBytes);
  }
  types_.clear();
  state_ = DecoderState::Trailer;
  return GoOnIfWordBuffered();
}

DecodeResult Decoder::StepTrailer() {
  if (Unread() < wire::WordBytes) return DecodeResult::NeedMore;
  --remainingWords_;
  if (static_cast<uint32_t>(ReadWord()) != wire::TrailerMagic) return DecodeResult::Invalid;
  // Drops the finished message; any bytes of the next message move to offset 0.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(readOffset_));
  readOffset_ = 0;
  state_ = DecoderState::Done;
  return DecodeResult::Complete;
}

void Decoder::Reset() {
  state_ = DecoderState::Header;
  // -1 marks the count and the total as not yet read.
  paramCount_ = -1;
  remainingWords_ = -1;
  readOffset_ = 0;
  lastResult_ = DecodeResult::None;
  types_.clear();
}

void Decoder::Release() {
  // Swapping with an empty vector frees the capacity, which clear would keep.
  std::vector<uint8_t>().swap(buffer_);
  std::vector<uint32_t>().swap(types_);
}

}  // namespace vantrel::ipc
