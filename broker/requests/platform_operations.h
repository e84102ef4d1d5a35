#pragma once
#include "broker/requests/broker_operations.h"

// The operations of the platform the broker runs on.
BrokerOperations& PlatformBrokerOperations();
