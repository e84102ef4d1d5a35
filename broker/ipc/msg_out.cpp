#include "broker/ipc/msg_out.h"

#include <utility>
#include <vector>

#include "broker/ipc/channel.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/wire_format.h"

namespace vantrel {

namespace {

IpcResult Encode(ipc::Encoder& encoder, ipc::Channel& channel, int32_t messageId,
                 MsgParam** params, int32_t count) {
  if (!ipc::EncodeParams(encoder, messageId, params, static_cast<size_t>(count))) {
    return IpcResult::EncodeFailed;
  }
  const auto& words = encoder.words();
  // Never write a message that a conforming receiver must refuse.
  if (words.size() > static_cast<size_t>(wire::MaxTotalWords)) return IpcResult::EncodeFailed;
  const bool written = channel.transport->Write(reinterpret_cast<const uint8_t*>(words.data()),
                                                words.size() * sizeof(uint64_t));
  return written ? IpcResult::Ok : IpcResult::WriteFailed;
}

}  // namespace

IpcResult MsgOut::Send(ipc::Channel& channel, int32_t messageId, MsgParam** params,
                       int32_t count) const {
  thread_local std::vector<uint64_t> storage;
  ipc::Encoder encoder(std::move(storage));
  const IpcResult result = Encode(encoder, channel, messageId, params, count);
  storage = encoder.TakeWords();
  if (storage.capacity() * sizeof(uint64_t) > RetainedStorageBytes) {
    std::vector<uint64_t>().swap(storage);
  }
  return result;
}

}  // namespace vantrel
