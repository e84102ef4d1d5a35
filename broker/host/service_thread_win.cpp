#include "broker/host/startup.h"
#include "broker/ipc/channel.h"
#include "broker/ipc/pipe_transport.h"
#include "broker/requests/platform_operations.h"
#include "broker/services/broker_request_service.h"
#include "broker/services/plugin_channel_service.h"
#include "broker/services/service_manager.h"

namespace vantrel {

namespace {

// The two services live until the process ends; neither holds state of its own.
BrokerServices ProcessServices() {
  static SbxPISDKGetHandleToPluginIPCChannelSvc pluginChannel;
  static VantrelBrokerRegistrySvc brokerRequest(PlatformBrokerOperations());
  return {&pluginChannel, &brokerRequest};
}

}  // namespace

DWORD WINAPI ServiceThreadMain(void* param) {
  const auto* args = static_cast<ServiceThreadArgs*>(param);
  StartupSync* sync = args->sync;
  PipeTransportWithMessagePump transport;
  // The args are not touched after this call: start-up frees them once signalled.
  if (!transport.Connect(UniqueFileHandle(args->pipe), true)) {
    SetEvent(sync->failedEvent);
    transport.ReleaseBuffer();
    transport.Close();
    return 1;
  }
  CreateServiceManager(ProcessServices());
  SetEvent(sync->readyEvent);

  ipc::Channel channel(&transport, ServiceManagerInstance);
  BadMessageRecv fallback;
  channel.Receive(&fallback);

  DestroyServiceManager();
  ClosePluginChannelTransport();
  transport.ReleaseBuffer();
  transport.Close();
  return 0;
}

}  // namespace vantrel
