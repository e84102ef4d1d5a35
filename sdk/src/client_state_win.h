#pragma once
// What a BrokerClient holds. Test harnesses of this repository reach the raw connection
// through Access; plug-ins never see it.
#include <windows.h>

#include <mutex>

#include "broker/common/unique_handle.h"
#include "sdk/src/pipe_connection_win.h"
#include "vantrel/broker_client.hpp"

namespace vantrel::detail {

class ClientState {
 public:
  std::mutex lock;  // one request at a time per connection
  PipeConnection connection;
  UniqueHandle brokerProcess;  // set when Start started the broker
  DWORD brokerProcessId = 0;
  std::vector<uint64_t> words;  // storage of the last request, reused
};

struct Access {
  // The client's state, created if it has none yet; null only when memory ran out.
  static ClientState* Of(BrokerClient& client) noexcept;
};

}  // namespace vantrel::detail
