#pragma once
#include <cstdint>

#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_param.h"

// The interface of every message handler, over the channel type that delivers messages.
// Handlers are never deleted through it.
template <class ChannelT>
class MsgHandlerBase {
 public:
  virtual IpcResult HandleMessage(int32_t messageId, ChannelT& channel, MsgParam** params,
                                  int32_t paramCount) = 0;
  virtual bool OnMsgArgCountError(int32_t paramCount, int32_t zero, MsgParam** params) = 0;
  virtual bool OnMsgArgTypeError(int32_t errorCode) = 0;

 protected:
  ~MsgHandlerBase() = default;
};

template <class ChannelT>
class MessageHandler : public MsgHandlerBase<ChannelT> {
 protected:
  ~MessageHandler() = default;
};

// The receive loop's fallback: any message it gets ends the loop.
template <class ChannelT>
class BadMessageRecv final : public MessageHandler<ChannelT> {
 public:
  IpcResult HandleMessage(int32_t, ChannelT&, MsgParam**, int32_t) override {
    return IpcResult::UnknownMessage;
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }
};
