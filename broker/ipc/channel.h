#pragma once
#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_handler.h"
#include "broker/ipc/transport.h"

namespace vantrel::ipc {

// Joins a byte transport and the wire format: reads, cuts the stream into messages and
// dispatches them one at a time to the handler that the service directory names.
class Channel {
 public:
  explicit Channel(Transport* t, ServiceDirectory* services = nullptr)
      : transport(t), services_(services) {}

  // Runs until the stream ends, a message is malformed or a handler returns non-zero.
  IpcResult Receive(MsgHandlerBase* fallback);

  Transport* transport;

 private:
  ServiceDirectory* services_;
};

}  // namespace vantrel::ipc
