// The decoder and the channel loop fed arbitrary bytes in arbitrary chunk sizes. The first
// bytes choose the chunk sizes; every handler call checks what it was handed.
#include <cstdint>
#include <cstdlib>

#include "broker/ipc/msg_out.h"
#include "tests/portable/scripted_transport.h"

using namespace vantrel;

namespace {

class CheckingHandler final : public MessageHandler, public MsgOut {
 public:
  IpcResult HandleMessage(int32_t id, ipc::Channel& channel, MsgParam** params,
                          int32_t count) override {
    if (id < 0 || count < 0 || count > 20) std::abort();
    for (int32_t i = 0; i < count; ++i) {
      if (params[i] == nullptr) std::abort();
      (void)params[i]->text.size();
      (void)params[i]->wtext.size();
    }
    if (count >= 2)
      return Send(channel, ToWire(MessageId::BrokerReply), *params[0],
                  *params[1]);  // echo two back
    return IpcResult::Ok;
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + (data[0] | (data[1] << 8)) % 4096;
  ScriptedTransport transport;
  for (size_t at = 2; at < size; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    transport.chunks.emplace_back(data + at, data + at + n);
  }
  ipc::Channel channel(&transport);
  CheckingHandler handler;
  const IpcResult r = channel.Receive(&handler);
  // The loop only ends with a code of the table (or the handler's own).
  switch (r) {
    case IpcResult::ReadFailed: case IpcResult::DecodeFailed: case IpcResult::TooManyParams:
    case IpcResult::EncodeFailed: case IpcResult::WriteFailed: case IpcResult::Ok:
      break;
    default:
      std::abort();
  }
  return 0;
}
