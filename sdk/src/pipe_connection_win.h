#pragma once
// The client end of a broker pipe: overlapped writes and reads with time-outs, and the
// broker's own wire decoder cutting the replies into messages. Not part of the shipped headers.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "broker/common/unique_handle.h"
#include "broker/ipc/decoder.h"
#include "broker/ipc/incoming_message.h"

namespace vantrel::detail {

struct ReceivedMessage {
  int32_t id = -1;
  std::vector<MsgParam> params;
};

enum class ReadOutcome { Message, TimedOut, Closed, Malformed };
enum class OpenOutcome { Connected, TimedOut, BrokerEnded, WrongServer };

class PipeConnection {
 public:
  PipeConnection() : decoder_(&incoming_) {}

  // Opens \\.\pipe\<name>, retrying until `timeoutMs` has passed. When `broker` is given, the
  // wait ends early if that process ends, and the pipe must be served by it.
  OpenOutcome Open(const std::u16string& pipeName, uint32_t timeoutMs, HANDLE broker);
  void Close();
  bool open() const { return pipe_.valid(); }
  HANDLE handle() const { return pipe_.get(); }

  // False when the pipe failed or the time-out passed before every byte was written.
  bool Write(const uint8_t* data, size_t size, uint32_t timeoutMs);
  // The next whole message. Bytes after it stay buffered for the next call.
  ReadOutcome Receive(ReceivedMessage& message, uint32_t timeoutMs);

 private:
  enum class Io { Done, Failed, TimedOut };
  Io Transfer(bool write, void* data, DWORD size, DWORD timeoutMs, DWORD& done);

  UniqueFileHandle pipe_;
  UniqueHandle event_;
  IncomingMessage incoming_;
  ipc::Decoder decoder_;
  std::vector<uint8_t> chunk_;
};

}  // namespace vantrel::detail
