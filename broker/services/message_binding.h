#pragma once
#include <cstdint>
#include <string>

#include "broker/ipc/ipc_result.h"
#include "broker/ipc/msg_handler.h"
#include "broker/ipc/msg_out.h"
#include "broker/ipc/msg_param.h"

namespace vantrel {

// Conversion error codes name the tag that was expected.
inline constexpr int32_t ConvertErrorInt32 = ToWire(MsgParamTag::Int32);
inline constexpr int32_t ConvertErrorUInt32 = ToWire(MsgParamTag::UInt32);
inline constexpr int32_t ConvertErrorWString = ToWire(MsgParamTag::WString);

int32_t ConvertInt32(const MsgParam& p, int32_t& out);
int32_t ConvertUInt32(const MsgParam& p, uint32_t& out);
// An absent wide string is the empty string; embedded U+0000 units stay.
int32_t ConvertWString(const MsgParam& p, std::u16string& out);

// The base of every service: argument errors are logged and the message dropped unanswered.
class SandboxPISvcBase : public MsgHandlerBase, public MsgOut {
 public:
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override;
  bool OnMsgArgTypeError(int32_t) override;

 protected:
  ~SandboxPISvcBase() = default;

  // The steps every service takes before its own: the identifier it serves, then its number
  // of inputs. False when the message goes no further; `result` then says what to return.
  bool Accepts(int32_t messageId, MessageId served, int32_t count, int32_t expected,
               MsgParam** params, IpcResult& result);
};

}  // namespace vantrel
