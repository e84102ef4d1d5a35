#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "broker/common/protocol.h"
#include "broker/common/streamed_text.h"
#include "broker/requests/broker_operations.h"

namespace vantrel {

// Runs one broker request: the kind's check first, then its operation. May throw (memory
// exhausted, a failing lock); HandleBrokerRequest catches. Given `streamed`, a file read hands
// its reply text over as a source to be sent piece by piece (`reply` stays empty); without,
// the text is read into `reply`.
BrokerStatus ExecuteBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                                  const std::u16string& arg2, const std::u16string& arg3,
                                  std::u16string& reply, BrokerOperations& ops,
                                  std::unique_ptr<StreamedText>* streamed = nullptr);

// Sets both outputs on every path and lets no exception out. A status other than success
// leaves `reply` and `streamed` empty.
void HandleBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                         const std::u16string& arg2, const std::u16string& arg3, int32_t& status,
                         std::u16string& reply, BrokerOperations& ops,
                         std::unique_ptr<StreamedText>* streamed = nullptr);

}  // namespace vantrel
