/*
 * Receives messages and dispatches them one by one: each round fills the decoder from the
 * transport, steps it until a whole message is decoded, hands the message to the handler that the
 * service directory names for its identifier (or to the fallback), then clears the message and
 * resets the decoder. The message and the decoder live only for one Receive call, but Reset keeps
 * any bytes after a message buffered, so the next message is decoded from them first. Keep-alive
 * messages are consumed without being dispatched. The loop ends at a read failure, a decoding
 * fault or a handler result other than Ok.
 */
#include "broker/ipc/channel.h"

#include "broker/ipc/decoder.h"
#include "broker/ipc/wire_format.h"

namespace vantrel::ipc {
namespace {

bool ReadOnce(Transport& transport, Decoder& decoder) {
  size_t count = 0;
  const uint8_t* bytes = transport.Read(count);
  // A null buffer from the transport ends the loop as ReadFailed.
  if (bytes == nullptr) return false;
  decoder.Append(bytes, count);
  return true;
}

bool Fill(Transport& transport, Decoder& decoder) {
  // A new read happens only on an empty buffer or after the decoder asked for more, so a second
  // message that came in with the first is decoded without waiting on the transport.
  if (decoder.buffer().empty() || decoder.lastResult() == DecodeResult::NeedMore) {
    if (!ReadOnce(transport, decoder)) return false;
  }
  // The buffer starts at a message boundary, so a multiple of 8 means whole words.
  while (decoder.buffer().size() % 8 != 0) {
    // For example, 12 buffered bytes lead to further reads until the count is a multiple of 8.
    if (!ReadOnce(transport, decoder)) return false;
  }
  return true;
}

bool IsKeepAlive(const IncomingMessage& message) {
  // Identifier 1 with a single parameter whose value is 0.
  return message.messageId == 1 && message.paramCount == 1 && message.params[0].value == 0;
}

IpcResult Loop(Channel& channel, ServiceDirectory* services, Decoder& decoder,
               IncomingMessage& message, MsgHandlerBase* fallback) {
  MsgParam* dispatch[wire::MaxParams];
  for (;;) {
    DecodeResult step;
    do {
      if (!Fill(*channel.transport, decoder)) return IpcResult::ReadFailed;
      step = decoder.Step();
    } while (step == DecodeResult::NeedMore);
    // Any step result other than NeedMore ends the inner loop; only the Done state counts as a
    // message, so Invalid ends the connection.
    if (decoder.state() != DecoderState::Done) return IpcResult::DecodeFailed;
    if (message.paramCount > static_cast<size_t>(wire::MaxParams)) {
      return IpcResult::TooManyParams;
    }
    IpcResult result = IpcResult::Ok;
    if (!IsKeepAlive(message)) {
      for (size_t i = 0; i < message.paramCount; ++i) dispatch[i] = &message.params[i];
      // With no service directory, which is the Channel default, every message goes to the
      // fallback.
      MsgHandlerBase* handler = services ? services->FindService(message.messageId) : nullptr;
      if (handler == nullptr) handler = fallback;
      if (handler == nullptr) return IpcResult::NoHandler;
      result = handler->HandleMessage(message.messageId, channel, dispatch,
                                      static_cast<int32_t>(message.paramCount));
    }
    // Cleared and reset before a failing result returns, so the message's strings are freed either
    // way.
    message.Clear();
    decoder.Reset();
    if (result != IpcResult::Ok) return result;
  }
}

}  // namespace

IpcResult Channel::Receive(MsgHandlerBase* fallback) {
  IncomingMessage message;
  Decoder decoder(&message);
  IpcResult result;
  try {
    result = Loop(*this, services_, decoder, message, fallback);
  } catch (...) {
    // Memory for a received message or its strings could not be had: the stream cannot
    // be followed any further, so the connection ends as for a malformed message.
    result = IpcResult::DecodeFailed;
  }
  // Swapping the buffers out frees their storage, which Reset would keep.
  decoder.Release();
  message.Clear();
  return result;
}

}  // namespace vantrel::ipc
