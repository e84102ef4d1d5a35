#pragma once
#include <cstdint>

#include "broker/services/message_binding.h"

namespace vantrel {

class PipeTransportWithMessagePump;

// Message 3: hands a process the server end of a fresh private pipe, replies with message 4
// and then connects the broker to that pipe as its client.
class SbxPISDKGetHandleToPluginIPCChannelSvc final : public SandboxPISvcBase {
 public:
  IpcResult HandleMessage(int32_t messageId, ipc::Channel& channel, MsgParam** params,
                          int32_t count) override;

 private:
  IpcResult CreatePluginChannel(ipc::Channel& channel, uint32_t processId);
};

// The broker's client end of the latest private pipe; null until message 3 was served.
PipeTransportWithMessagePump* PluginChannelTransportIfCreated();
void ClosePluginChannelTransport();

}  // namespace vantrel
