#pragma once
#include <cstdint>
#include <vector>

#include "broker/ipc/incoming_message.h"

namespace vantrel::ipc {

enum class DecoderState : int32_t { Header = 0, Types = 1, Values = 2, Trailer = 3, Done = 4 };
enum class DecodeResult : int32_t { None = 0, GoOn = 1, NeedMore = 2, Complete = 3, Invalid = 4 };

// Cuts the received byte stream into messages. Every byte is untrusted: each count, length
// and offset is checked against the message's own declared total before it is read, and the
// whole message is refused at the first fault.
class Decoder {
 public:
  explicit Decoder(IncomingMessage* message) : message_(message) {}

  void Append(const uint8_t* bytes, size_t length) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
  }
  DecodeResult Step();
  // Back to Header for the next message; bytes after the last message stay buffered.
  void Reset();
  // Releases the buffer and the type list.
  void Release();

  const std::vector<uint8_t>& buffer() const { return buffer_; }
  DecoderState state() const { return state_; }
  DecodeResult lastResult() const { return lastResult_; }
  int32_t paramCount() const { return paramCount_; }

 private:
  DecodeResult Run();
  DecodeResult StepHeader();
  DecodeResult StepTypes();
  DecodeResult StepValues();
  DecodeResult StepTrailer();
  size_t Unread() const { return buffer_.size() - readOffset_; }
  uint64_t ReadWord();
  DecodeResult GoOnIfWordBuffered() const {
    return Unread() >= 8 ? DecodeResult::GoOn : DecodeResult::NeedMore;
  }

  IncomingMessage* message_;
  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> types_;
  DecoderState state_ = DecoderState::Header;
  int32_t paramCount_ = -1;
  int32_t remainingWords_ = -1;
  size_t readOffset_ = 0;
  DecodeResult lastResult_ = DecodeResult::None;
  // Byte offset of the trailer word as the header declares it: no value may reach it.
  size_t valuesEnd_ = 0;
};

}  // namespace vantrel::ipc
