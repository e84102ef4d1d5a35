#pragma once
#include <cstdint>
#include <string>

#include "broker/common/debug_log.h"
#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_handler.h"
#include "broker/ipc/msg_out.h"
#include "broker/ipc/msg_param.h"
#include "broker/ipc/wire_format.h"

// Conversion error codes name the tag that was expected.
inline constexpr int32_t ConvertErrorInt32 = 2;
inline constexpr int32_t ConvertErrorUInt32 = 4;
inline constexpr int32_t ConvertErrorWString = 25;

inline int32_t ConvertInt32(const MsgParam& p, int32_t& out) {
  if (p.tag != static_cast<int32_t>(MsgParamTag::Int32)) return ConvertErrorInt32;
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p.value)));
  return 0;
}
inline int32_t ConvertUInt32(const MsgParam& p, uint32_t& out) {
  if (p.tag != static_cast<int32_t>(MsgParamTag::UInt32)) return ConvertErrorUInt32;
  out = static_cast<uint32_t>(static_cast<uint64_t>(p.value));
  return 0;
}
// An absent wide string is the empty string; embedded U+0000 units stay.
inline int32_t ConvertWString(const MsgParam& p, std::u16string& out) {
  if (p.tag == static_cast<int32_t>(MsgParamTag::WString)) {
    out = p.wtext;
    return 0;
  }
  if (p.tag == static_cast<int32_t>(MsgParamTag::NullWcharPtr)) {
    out.clear();
    return 0;
  }
  return ConvertErrorWString;
}

// The base of every service: argument errors are logged and the message dropped unanswered.
template <class ChannelT>
class SandboxPISvcBase : public MsgHandlerBase<ChannelT>, public MsgOut {
 public:
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override {
    DebugLog("!! svc:OnMsgArgCountError");
    return false;
  }
  bool OnMsgArgTypeError(int32_t) override {
    DebugLog("!! svc:OnMsgArgCountError");  // the same line for both errors, by design
    return false;
  }

 protected:
  ~SandboxPISvcBase() = default;
};

// The receive side of a service with identifier Id and N inputs. The service supplies
// `ConvertAndCall(channel, params, errorCode)`: it converts the inputs, reporting the first
// wrong tag through errorCode, and calls its typed operation.
template <int32_t Id, int32_t N, class ChannelT>
struct MsgIn {
  // Steps shared by every service: identifier, count, then the service's typed dispatch.
  template <class Service>
  static IpcResult Receive(Service& service, int32_t messageId, ChannelT& channel,
                           MsgParam** params, int32_t count) {
    if (messageId != Id) return IpcResult::NoHandler;
    if (count != N) return IpcResultFromBool(service.OnMsgArgCountError(count, 0, params));
    int32_t errorCode = 0;
    const IpcResult result = service.ConvertAndCall(channel, params, errorCode);
    if (errorCode != 0) return IpcResultFromBool(service.OnMsgArgTypeError(errorCode));
    return result;
  }
};

// Message 6: kind, hive, arg1, arg2, arg3.
template <int32_t Id>
struct MsgParamConverter;

template <>
struct MsgParamConverter<6> {
  struct Inputs {
    int32_t kind = 0;
    int32_t hive = 0;
    std::u16string arg1, arg2, arg3;
  };
  static int32_t Convert(MsgParam** params, Inputs& in) {
    if (int32_t e = ConvertInt32(*params[0], in.kind)) return e;
    if (int32_t e = ConvertInt32(*params[1], in.hive)) return e;
    if (int32_t e = ConvertWString(*params[2], in.arg1)) return e;
    if (int32_t e = ConvertWString(*params[3], in.arg2)) return e;
    return ConvertWString(*params[4], in.arg3);
  }
};

// Message 7: status (Int32) and reply text (WString).
template <>
struct MsgParamConverter<7> {
  // The longest reply text that fits in one message beside the status.
  static constexpr size_t MaxReplyUnits = wire::MaxWideStringUnits(2, 1);
  static void Build(int32_t status, std::u16string reply, MsgParam& first, MsgParam& second) {
    first = MakeInt32Param(status);
    second = MakeWStringParam(std::move(reply));
  }
};

// Binds a service with five inputs and two outputs: request RequestId, reply ReplyId.
template <class InConverter, class OutConverter, class Service, int32_t ReplyId,
          int32_t RequestId, class ChannelT>
class ServerTuple_5_2 : public SandboxPISvcBase<ChannelT> {
 public:
  IpcResult HandleMessage(int32_t messageId, ChannelT& channel, MsgParam** params,
                          int32_t count) override {
    return MsgIn<RequestId, 5, ChannelT>::Receive(*this, messageId, channel, params, count);
  }

  virtual void HandleBrokerRequest(int32_t& kind, int32_t& hive, std::u16string& arg1,
                                   std::u16string& arg2, std::u16string& arg3, int32_t& status,
                                   std::u16string& reply) = 0;

  IpcResult ConvertAndCall(ChannelT& channel, MsgParam** params, int32_t& errorCode) {
    typename InConverter::Inputs in;
    errorCode = InConverter::Convert(params, in);
    if (errorCode != 0) return IpcResult::Ok;
    // A request that never reaches its status assignment reports a failure, not success.
    int32_t status = 3;
    // The reply text's storage is kept for the next request of this thread (up to a bound):
    // a multi-megabyte reply costs more in fresh pages than in encoding.
    thread_local std::u16string reply;
    reply.clear();
    try {
      HandleBrokerRequest(in.kind, in.hive, in.arg1, in.arg2, in.arg3, status, reply);
    } catch (...) {
      // The request service catches everything itself; this only guards the boundary.
    }
    // A reply that no conforming peer would accept is answered as a failed request, and the
    // connection serves on.
    if (reply.size() > OutConverter::MaxReplyUnits) {
      status = 3;
      reply.clear();
    }
    IpcResult sent;
    try {
      sent = SendReply(channel, status, reply);
    } catch (...) {
      // Memory for the encoded reply could not be had: answer the short failure instead.
      std::u16string().swap(reply);
      sent = SendReply(channel, 3, reply);
    }
    if (reply.capacity() * sizeof(char16_t) > MsgOut::RetainedStorageBytes) {
      std::u16string().swap(reply);
    }
    return sent;
  }

 private:
  // The reply text's storage comes back emptied by the encoder, its capacity intact.
  IpcResult SendReply(ChannelT& channel, int32_t status, std::u16string& reply) {
    MsgParam first, second;
    OutConverter::Build(status, std::move(reply), first, second);
    const IpcResult sent = this->Send(channel, ReplyId, first, second);
    reply = std::move(second.wtext);
    return sent;
  }

 public:
 protected:
  ~ServerTuple_5_2() = default;
};
