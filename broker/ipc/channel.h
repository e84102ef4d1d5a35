#pragma once
#include <cstdint>

#include "broker/ipc/decoder.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/incoming_message.h"
#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_handler.h"
#include "broker/services/service_manager.h"

namespace ipc {

// Joins a byte transport and the wire format: reads, cuts the stream into messages and
// dispatches them one at a time. Transport needs `const uint8_t* Read(size_t&)` and
// `bool Write(const uint8_t*, size_t)`.
template <class Transport, class EncoderT = Encoder, class DecoderT = Decoder>
class Channel {
 public:
  using Handler = MsgHandlerBase<Channel>;

  explicit Channel(Transport* t) : transport(t) {}

  IpcResult Receive(Handler* fallback) {
    IncomingMessage message;
    DecoderT decoder(&message);
    IpcResult result;
    try {
      result = Loop(decoder, message, fallback);
    } catch (...) {
      // Memory for a received message or its strings could not be had: the stream cannot
      // be followed any further, so the connection ends as for a malformed message.
      result = IpcResult::DecodeFailed;
    }
    decoder.Release();
    message.Clear();
    return result;
  }

  Transport* transport;

 private:
  bool Fill(DecoderT& decoder) {
    if (decoder.buffer().empty() || decoder.lastResult() == DecodeResult::NeedMore) {
      if (!ReadOnce(decoder)) return false;
    }
    // The buffer starts at a message boundary, so a multiple of 8 means whole words.
    while (decoder.buffer().size() % 8 != 0) {
      if (!ReadOnce(decoder)) return false;
    }
    return true;
  }

  bool ReadOnce(DecoderT& decoder) {
    size_t count = 0;
    const uint8_t* bytes = transport->Read(count);
    if (bytes == nullptr) return false;
    decoder.Append(bytes, count);
    return true;
  }

  static bool IsKeepAlive(const IncomingMessage& message) {
    return message.messageId == 1 && message.paramCount == 1 && message.params[0].value == 0;
  }

  IpcResult Loop(DecoderT& decoder, IncomingMessage& message, Handler* fallback) {
    MsgParam* dispatch[wire::MaxParams];
    for (;;) {
      DecodeResult step;
      do {
        if (!Fill(decoder)) return IpcResult::ReadFailed;
        step = decoder.Step();
      } while (step == DecodeResult::NeedMore);
      if (decoder.state() != DecoderState::Done) return IpcResult::DecodeFailed;
      if (message.paramCount > static_cast<size_t>(wire::MaxParams)) {
        return IpcResult::TooManyParams;
      }
      IpcResult result = IpcResult::Ok;
      if (!IsKeepAlive(message)) {
        for (size_t i = 0; i < message.paramCount; ++i) dispatch[i] = &message.params[i];
        Handler* handler = nullptr;
        if (auto* manager = ServiceManagerInstance<Channel>) {
          handler = manager->FindService(message.messageId);
        }
        if (handler == nullptr) handler = fallback;
        if (handler == nullptr) return IpcResult::NoHandler;
        result = handler->HandleMessage(message.messageId, *this, dispatch,
                                        static_cast<int32_t>(message.paramCount));
      }
      message.Clear();
      decoder.Reset();
      if (result != IpcResult::Ok) return result;
    }
  }
};

}  // namespace ipc
