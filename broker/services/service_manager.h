#pragma once
#include <cstdint>
#include <map>
#include <new>
#include <type_traits>

#include "broker/ipc/msg_handler.h"

// The plug-in channel service (message 3) built into the base manager. Each channel type
// names its instance: the broker's is platform code, tests bring their own.
template <class ChannelT>
MsgHandlerBase<ChannelT>* PluginChannelServiceInstance();

// The request service (message 6) that a new manager registers.
template <class ChannelT>
MsgHandlerBase<ChannelT>* BrokerRequestServiceInstance();

inline constexpr int32_t GetHandleToPluginIPCChannel = 3;
inline constexpr int32_t GetHandleToPluginIPCChannelReply = 4;
inline constexpr int32_t BrokerRequest = 6;
inline constexpr int32_t BrokerReply = 7;

template <class ChannelT>
class SandboxPIServiceManager {
 public:
  virtual MsgHandlerBase<ChannelT>* FindService(int32_t messageId) {
    if (messageId == GetHandleToPluginIPCChannel) return PluginChannelServiceInstance<ChannelT>();
    return nullptr;
  }
  virtual ~SandboxPIServiceManager() = default;
};

template <class ChannelT>
class VantrelPluginServiceManager final : public SandboxPIServiceManager<ChannelT> {
 public:
  using Transport = std::remove_pointer_t<decltype(ChannelT::transport)>;

  explicit VantrelPluginServiceManager(Transport* brokerTransport)
      : brokerTransport_(brokerTransport) {}

  MsgHandlerBase<ChannelT>* FindService(int32_t messageId) override {
    const auto it = services_.lower_bound(messageId);
    if (it != services_.end() && it->first == messageId) return it->second;
    return SandboxPIServiceManager<ChannelT>::FindService(messageId);
  }

  void Register(int32_t messageId, MsgHandlerBase<ChannelT>* service) {
    services_.emplace(messageId, service);
  }

 private:
  std::map<int32_t, MsgHandlerBase<ChannelT>*> services_;
  [[maybe_unused]] Transport* brokerTransport_;
};

// The one manager of the process; written only by the service thread.
template <class ChannelT>
inline VantrelPluginServiceManager<ChannelT>* ServiceManagerInstance = nullptr;

template <class ChannelT>
bool CreateServiceManager(typename VantrelPluginServiceManager<ChannelT>::Transport* transport) {
  if (ServiceManagerInstance<ChannelT> != nullptr) return true;
  try {
    auto* manager = new VantrelPluginServiceManager<ChannelT>(transport);
    try {
      manager->Register(BrokerRequest, BrokerRequestServiceInstance<ChannelT>());
    } catch (const std::bad_alloc&) {
      delete manager;
      return false;
    }
    ServiceManagerInstance<ChannelT> = manager;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

template <class ChannelT>
void DestroyServiceManager() {
  delete ServiceManagerInstance<ChannelT>;
  ServiceManagerInstance<ChannelT> = nullptr;
}
