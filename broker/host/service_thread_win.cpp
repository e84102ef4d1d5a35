#include "broker/host/broker_channel.h"
#include "broker/host/startup.h"
#include "broker/services/plugin_channel_service.h"

DWORD WINAPI ServiceThreadMain(void* param) {
  const auto* args = static_cast<ServiceThreadArgs*>(param);
  StartupSync* sync = args->sync;
  PipeTransportWithMessagePump transport;
  // The args are not touched after this call: start-up frees them once signalled.
  if (!transport.Connect(args->pipe, true)) {
    SetEvent(sync->failedEvent);
    transport.ReleaseBuffer();
    transport.Close();
    return 1;
  }
  BrokerChannel channel(&transport);
  CreateServiceManager<BrokerChannel>(&transport);
  SetEvent(sync->readyEvent);

  BadMessageRecv<BrokerChannel> fallback;
  channel.Receive(&fallback);

  DestroyServiceManager<BrokerChannel>();
  ClosePluginChannelTransport();
  transport.ReleaseBuffer();
  transport.Close();
  return 0;
}
