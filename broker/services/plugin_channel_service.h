#pragma once
#include <cstdint>

#include "broker/host/broker_channel.h"
#include "broker/services/message_binding.h"

// Message 3: hands a process the server end of a fresh private pipe and connects to it.
class SbxPISDKGetHandleToPluginIPCChannelSvc final : public SandboxPISvcBase<BrokerChannel> {
 public:
  IpcResult HandleMessage(int32_t messageId, BrokerChannel& channel, MsgParam** params,
                          int32_t count) override {
    return MsgIn<GetHandleToPluginIPCChannel, 1, BrokerChannel>::Receive(*this, messageId,
                                                                         channel, params, count);
  }
  IpcResult ConvertAndCall(BrokerChannel& channel, MsgParam** params, int32_t& errorCode) {
    uint32_t processId = 0;
    errorCode = ConvertUInt32(*params[0], processId);
    if (errorCode != 0) return IpcResult::Ok;
    return CreatePluginChannel(channel, processId);
  }

 private:
  IpcResult CreatePluginChannel(BrokerChannel& channel, uint32_t processId);
};

// The broker's client end of the latest private pipe; null until message 3 was served.
PipeTransportWithMessagePump* PluginChannelTransportIfCreated();
void ClosePluginChannelTransport();
