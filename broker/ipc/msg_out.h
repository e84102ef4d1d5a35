#pragma once
#include <cstddef>
#include <cstdint>

#include "broker/common/streamed_text.h"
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
  // Storage kept between messages of one thread, up to this many bytes: small replies then cost
  // no allocation, and a large one gives its memory back once it is written.
  static constexpr size_t RetainedStorageBytes = 64u << 10;
  // The units of a streamed text written per call.
  static constexpr size_t StreamedPieceUnits = 128u << 10;

  IpcResult Send(ipc::Channel& channel, int32_t messageId, MsgParam** params,
                 int32_t count) const;
  IpcResult Send(ipc::Channel& channel, int32_t messageId, MsgParam& first,
                 MsgParam& second) const {
    MsgParam* params[] = {&first, &second};
    return Send(channel, messageId, params, 2);
  }
  // `first`, then a wide string whose units `text` produces while they are written: the
  // message goes out in pieces, and no buffer holds the whole text. A text that fails midway
  // leaves a cut message behind, so the result is WriteFailed and the connection must end.
  IpcResult SendStreamed(ipc::Channel& channel, int32_t messageId, MsgParam& first,
                         StreamedText& text) const;
};

}  // namespace vantrel
