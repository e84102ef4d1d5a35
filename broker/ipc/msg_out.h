#pragma once
#include <cstddef>
#include <cstdint>

#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_param.h"

namespace vantrel {

namespace ipc {
class Channel;
}

// The sending side of a channel: encodes one message and writes it in one call.
// Parameter strings are moved into the message.
class MsgOut {
 public:
  // Storage kept between messages of one thread, up to this many bytes: a fresh multi-megabyte
  // block costs thousands of page faults each time, more than encoding into it.
  static constexpr size_t RetainedStorageBytes = 17u << 20;

  IpcResult Send(ipc::Channel& channel, int32_t messageId, MsgParam** params,
                 int32_t count) const;
  IpcResult Send(ipc::Channel& channel, int32_t messageId, MsgParam& first,
                 MsgParam& second) const {
    MsgParam* params[] = {&first, &second};
    return Send(channel, messageId, params, 2);
  }
};

}  // namespace vantrel
