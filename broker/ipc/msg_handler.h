#pragma once
#include <cstdint>

#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_param.h"

namespace vantrel {

namespace ipc {
class Channel;
}

// The interface of every message handler. Handlers are never deleted through it.
class MsgHandlerBase {
 public:
  virtual IpcResult HandleMessage(int32_t messageId, ipc::Channel& channel, MsgParam** params,
                                  int32_t paramCount) = 0;
  virtual bool OnMsgArgCountError(int32_t paramCount, int32_t zero, MsgParam** params) = 0;
  virtual bool OnMsgArgTypeError(int32_t errorCode) = 0;

 protected:
  ~MsgHandlerBase() = default;
};

class MessageHandler : public MsgHandlerBase {
 protected:
  ~MessageHandler() = default;
};

// The receive loop's fallback: any message it gets ends the loop.
class BadMessageRecv final : public MessageHandler {
 public:
  IpcResult HandleMessage(int32_t, ipc::Channel&, MsgParam**, int32_t) override {
    return IpcResult::UnknownMessage;
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }
};

namespace ipc {

// Where the receive loop finds the handler of a message identifier: the service manager.
class ServiceDirectory {
 public:
  virtual MsgHandlerBase* FindService(int32_t messageId) = 0;

 protected:
  ~ServiceDirectory() = default;
};

}  // namespace ipc

}  // namespace vantrel
