#pragma once
#include <cstdint>
#include <map>

#include "broker/ipc/msg_handler.h"

namespace vantrel {

// Maps message identifiers to the services that handle them. The base knows one built-in
// service, the plug-in channel (message 3).
class SandboxPIServiceManager : public ipc::ServiceDirectory {
 public:
  explicit SandboxPIServiceManager(MsgHandlerBase* pluginChannelService)
      : pluginChannelService_(pluginChannelService) {}
  virtual ~SandboxPIServiceManager() = default;

  MsgHandlerBase* FindService(int32_t messageId) override;

 private:
  MsgHandlerBase* pluginChannelService_;
};

class VantrelPluginServiceManager final : public SandboxPIServiceManager {
 public:
  using SandboxPIServiceManager::SandboxPIServiceManager;

  // An entry of the table takes precedence over the built-in service.
  MsgHandlerBase* FindService(int32_t messageId) override;
  void Register(int32_t messageId, MsgHandlerBase* service);

 private:
  std::map<int32_t, MsgHandlerBase*> services_;
};

// The process-wide services the manager hands out; they live until the process ends.
struct BrokerServices {
  MsgHandlerBase* pluginChannel;  // message 3
  MsgHandlerBase* brokerRequest;  // message 6
};

// The one manager of the process, created and destroyed by the service thread only.
extern VantrelPluginServiceManager* ServiceManagerInstance;

// True when the manager exists afterwards; a second call changes nothing.
bool CreateServiceManager(const BrokerServices& services);
void DestroyServiceManager();

}  // namespace vantrel
