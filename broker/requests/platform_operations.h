#pragma once
#include "broker/requests/broker_operations.h"

namespace vantrel {

// The operations of the platform the broker runs on.
BrokerOperations& PlatformBrokerOperations();

}  // namespace vantrel
