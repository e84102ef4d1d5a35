/*
 * Routes message identifiers to handler objects. The derived manager checks its own table first
 * and falls back to the base, which answers only the plug-in channel message. CreateServiceManager
 * builds one manager, registers the broker-request handler and publishes it in a global.
 * DestroyServiceManager deletes it and clears the global, so a later create builds a fresh one.
 */
#include "broker/services/service_manager.h"

#include <memory>
#include <new>

#include "broker/common/protocol.h"

namespace vantrel {

VantrelPluginServiceManager* ServiceManagerInstance = nullptr;

MsgHandlerBase* SandboxPIServiceManager::FindService(int32_t messageId) {
  if (messageId == ToWire(MessageId::GetHandleToPluginIPCChannel)) return pluginChannelService_;
  return nullptr;
}

MsgHandlerBase* VantrelPluginServiceManager::FindService(int32_t messageId) {
  const auto it = services_.find(messageId);
  if (it != services_.end()) return it->second;
  return SandboxPIServiceManager::FindService(messageId);
}

void VantrelPluginServiceManager::Register(int32_t messageId, MsgHandlerBase* service) {
  // std::map::emplace keeps an existing entry, so a second registration of the same identifier is
  // ignored.
  services_.emplace(messageId, service);
}

bool CreateServiceManager(const BrokerServices& services) {
  if (ServiceManagerInstance != nullptr) return true;
  try {
    auto manager = std::make_unique<VantrelPluginServiceManager>(services.pluginChannel);
    manager->Register(ToWire(MessageId::BrokerRequest), services.brokerRequest);
    // Ownership moves to the global only after Register returns, so a throw from the map's
    // allocation leaves the global null.
    ServiceManagerInstance = manager.release();
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // the partly built manager went with the unique_ptr
  }
}

void DestroyServiceManager() {
  delete ServiceManagerInstance;
  ServiceManagerInstance = nullptr;
}

}  // namespace vantrel
