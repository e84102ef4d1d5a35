#include "broker/services/broker_request_service.h"

#include <utility>

#include "broker/requests/request_table.h"

namespace vantrel {

namespace {

int32_t ConvertBrokerRequest(MsgParam** params, BrokerRequestArgs& in) {
  if (int32_t e = ConvertInt32(*params[0], in.kind)) return e;
  if (int32_t e = ConvertInt32(*params[1], in.hive)) return e;
  if (int32_t e = ConvertWString(*params[2], in.arg1)) return e;
  if (int32_t e = ConvertWString(*params[3], in.arg2)) return e;
  return ConvertWString(*params[4], in.arg3);
}

}  // namespace

IpcResult BrokerRequestBinding::HandleMessage(int32_t messageId, ipc::Channel& channel,
                                              MsgParam** params, int32_t count) {
  IpcResult refused;
  if (!Accepts(messageId, MessageId::BrokerRequest, count, 5, params, refused)) return refused;
  BrokerRequestArgs in;
  if (const int32_t error = ConvertBrokerRequest(params, in)) {
    return IpcResultFromBool(OnMsgArgTypeError(error));
  }
  // A request that never reaches its status assignment reports a failure, not success.
  int32_t status = ToWire(BrokerStatus::Failed);
  // Small reply storage is kept for the next request of this thread; a large reply gives its
  // memory back once it is written.
  thread_local std::u16string reply;
  reply.clear();
  std::unique_ptr<StreamedText> streamed;
  try {
    HandleBrokerRequest(in, status, reply, streamed);
  } catch (...) {
    // The request service catches everything itself; this only guards the boundary.
    streamed.reset();
  }
  // A reply that no conforming peer would accept is answered as a failed request, and the
  // connection serves on.
  const uint64_t replyUnits = streamed ? streamed->Units() : reply.size();
  if (replyUnits > MaxReplyUnits) {
    status = ToWire(BrokerStatus::Failed);
    reply.clear();
    streamed.reset();
  }
  IpcResult sent;
  try {
    sent = SendReply(channel, status, reply, streamed.get());
  } catch (...) {
    // Memory for the encoded reply could not be had: answer the short failure instead.
    std::u16string().swap(reply);
    sent = SendReply(channel, ToWire(BrokerStatus::Failed), reply, nullptr);
  }
  if (reply.capacity() * sizeof(char16_t) > MsgOut::RetainedStorageBytes) {
    std::u16string().swap(reply);
  }
  return sent;
}

// The reply text's storage comes back emptied by the encoder, its capacity intact.
IpcResult BrokerRequestBinding::SendReply(ipc::Channel& channel, int32_t status,
                                          std::u16string& reply, StreamedText* streamed) {
  MsgParam first = MakeInt32Param(status);
  if (streamed != nullptr) {
    return SendStreamed(channel, ToWire(MessageId::BrokerReply), first, *streamed);
  }
  MsgParam second = MakeWStringParam(std::move(reply));
  const IpcResult sent = Send(channel, ToWire(MessageId::BrokerReply), first, second);
  reply = std::move(second.wtext);
  return sent;
}

void VantrelBrokerRegistrySvc::HandleBrokerRequest(BrokerRequestArgs& args, int32_t& status,
                                                   std::u16string& reply,
                                                   std::unique_ptr<StreamedText>& streamed) {
  vantrel::HandleBrokerRequest(args.kind, args.hive, args.arg1, args.arg2, args.arg3, status, reply,
                               operations_, &streamed);
}

}  // namespace vantrel
