#pragma once
#include <cstdint>
#include <string>

#include "broker/requests/request_table.h"
#include "broker/services/message_binding.h"

// The operations of the platform the broker runs on.
BrokerOperations& PlatformBrokerOperations();

// Message 6: the broker request, answered with message 7.
template <class ChannelT>
class VantrelBrokerRegistrySvc final
    : public ServerTuple_5_2<MsgParamConverter<6>, MsgParamConverter<7>,
                             VantrelBrokerRegistrySvc<ChannelT>, 7, 6, ChannelT> {
 public:
  void HandleBrokerRequest(int32_t& kind, int32_t& hive, std::u16string& arg1,
                           std::u16string& arg2, std::u16string& arg3, int32_t& status,
                           std::u16string& reply) override {
    ::HandleBrokerRequest(kind, hive, arg1, arg2, arg3, status, reply,
                          PlatformBrokerOperations());
  }
};
