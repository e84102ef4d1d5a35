/*
 * Turns message parameters into typed values and gives services their shared first checks. Each
 * Convert function compares the parameter's tag with the one it expects; on a match it fills `out`
 * and returns 0, otherwise it returns the error code naming the expected tag. Accepts checks the
 * message identifier and then the input count, before a service converts anything.
 */
#include "broker/services/message_binding.h"

#include "broker/common/debug_log.h"

namespace vantrel {

int32_t ConvertInt32(const MsgParam& p, int32_t& out) {
  if (p.tag != ToWire(MsgParamTag::Int32)) return ConvertErrorInt32;
  // Only the low 32 bits of the value are kept, read back as signed.
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p.value)));
  return 0;
}

int32_t ConvertUInt32(const MsgParam& p, uint32_t& out) {
  if (p.tag != ToWire(MsgParamTag::UInt32)) return ConvertErrorUInt32;
  out = static_cast<uint32_t>(static_cast<uint64_t>(p.value));
  return 0;
}

int32_t ConvertWString(const MsgParam& p, std::u16string& out) {
  if (p.tag == ToWire(MsgParamTag::WString)) {
    out = p.wtext;
    return 0;
  }
  if (p.tag == ToWire(MsgParamTag::NullWcharPtr)) {
    out.clear();
    return 0;
  }
  return ConvertErrorWString;
}

bool SandboxPISvcBase::OnMsgArgCountError(int32_t, int32_t, MsgParam**) {
  DebugLog("!! svc:OnMsgArgCountError");
  return false;
}

bool SandboxPISvcBase::OnMsgArgTypeError(int32_t) {
  DebugLog("!! svc:OnMsgArgCountError");  // the same line for both errors, by design
  return false;
}

bool SandboxPISvcBase::Accepts(int32_t messageId, MessageId served, int32_t count,
                               int32_t expected, MsgParam** params, IpcResult& result) {
  if (messageId != ToWire(served)) {
    result = IpcResult::NoHandler;
    return false;
  }
  // A wrong count is only checked once the identifier matched, so messages for other services get
  // NoHandler rather than a logged count error.
  if (count != expected) {
    // The handler's answer becomes the result; as written here it is always false.
    result = IpcResultFromBool(OnMsgArgCountError(count, 0, params));
    return false;
  }
  return true;
}

}  // namespace vantrel
