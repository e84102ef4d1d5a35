#pragma once
#include <cstdint>
#include <vector>

#include "broker/ipc/encoder.h"
#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_param.h"
#include "broker/ipc/wire_format.h"

// The sending side of a channel: encodes one message and writes it in one call.
// Parameter strings are moved into the message.
class MsgOut {
 public:
  // Storage kept between messages of one thread, up to this many bytes: a fresh multi-megabyte
  // block costs thousands of page faults each time, more than encoding into it.
  static constexpr size_t RetainedStorageBytes = 17u << 20;

  template <class ChannelT>
  IpcResult Send(ChannelT& channel, int32_t messageId, MsgParam** params, int32_t count) const {
    thread_local std::vector<uint64_t> storage;
    ipc::Encoder encoder(std::move(storage));
    const IpcResult result = Encode(encoder, channel, messageId, params, count);
    storage = encoder.TakeWords();
    if (storage.capacity() * sizeof(uint64_t) > RetainedStorageBytes) {
      std::vector<uint64_t>().swap(storage);
    }
    return result;
  }

  template <class ChannelT>
  static IpcResult Encode(ipc::Encoder& encoder, ChannelT& channel, int32_t messageId,
                          MsgParam** params, int32_t count) {
    encoder.Begin(count);
    for (int32_t i = 0; i < count; ++i) {
      if (!encoder.Add(*params[i])) return IpcResult::EncodeFailed;
    }
    encoder.Finish(messageId);
    const auto& words = encoder.words();
    if (words.empty()) return IpcResult::NoBuffer;
    // Never write a message that a conforming receiver must refuse.
    if (words.size() > static_cast<size_t>(wire::MaxTotalWords)) return IpcResult::EncodeFailed;
    const bool written = channel.transport->Write(reinterpret_cast<const uint8_t*>(words.data()),
                                                  words.size() * sizeof(uint64_t));
    return written ? IpcResult::Ok : IpcResult::WriteFailed;
  }

  template <class ChannelT>
  IpcResult Send(ChannelT& channel, int32_t messageId, MsgParam& first, MsgParam& second) const {
    MsgParam* params[] = {&first, &second};
    return Send(channel, messageId, params, 2);
  }
};
