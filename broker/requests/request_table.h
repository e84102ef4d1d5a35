#pragma once
#include <cstdint>
#include <string>

#include "broker/requests/broker_operations.h"
#include "broker/common/protocol.h"

namespace vantrel {

// Runs one broker request: the kind's check first, then its operation. May throw (memory
// exhausted, a failing lock); HandleBrokerRequest catches.
BrokerStatus ExecuteBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                                  const std::u16string& arg2, const std::u16string& arg3,
                                  std::u16string& reply, BrokerOperations& ops);

// Sets both outputs on every path and lets no exception out.
void HandleBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                         const std::u16string& arg2, const std::u16string& arg3, int32_t& status,
                         std::u16string& reply, BrokerOperations& ops);

}  // namespace vantrel
