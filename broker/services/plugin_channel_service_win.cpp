#include <windows.h>

#include <atomic>
#include <cwchar>

#include "broker/common/unique_handle.h"
#include "broker/ipc/pipe_transport.h"
#include "broker/services/plugin_channel_service.h"

namespace vantrel {

namespace {

std::atomic<uint32_t> PluginChannelCounter{0};
std::atomic<PipeTransportWithMessagePump*> PluginChannelTransport{nullptr};

// How long the broker keeps trying to open the private pipe it handed out: about the pipe's
// default time-out, so a receiver that closed its end cannot stall the service thread.
constexpr DWORD ClientOpenBudgetMs = 2000;
constexpr DWORD ClientRetryMs = 25;

PipeTransportWithMessagePump& PluginChannelTransportInstance() {
  static PipeTransportWithMessagePump transport;  // lives until the process ends
  PluginChannelTransport.store(&transport);
  return transport;
}

UniqueFileHandle OpenPluginChannelClient(const wchar_t* name) {
  const ULONGLONG deadline = GetTickCount64() + ClientOpenBudgetMs;
  for (;;) {
    if (WaitNamedPipeW(name, NMPWAIT_USE_DEFAULT_WAIT)) {
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
      // Identification only: the receiver may learn who the broker is, never act as it.
      UniqueFileHandle client{
          CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, &attributes, OPEN_EXISTING,
                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
      if (client || GetLastError() != ERROR_PIPE_BUSY) return client;
      Sleep(ClientRetryMs);
    }
    if (GetTickCount64() >= deadline) return UniqueFileHandle();
    Sleep(ClientRetryMs);
  }
}

}  // namespace

PipeTransportWithMessagePump* PluginChannelTransportIfCreated() {
  return PluginChannelTransport.load();
}

void ClosePluginChannelTransport() {
  if (PipeTransportWithMessagePump* transport = PluginChannelTransport.exchange(nullptr)) {
    transport->ReleaseBuffer();
    transport->Close();
  }
}

IpcResult SbxPISDKGetHandleToPluginIPCChannelSvc::HandleMessage(int32_t messageId,
                                                                 ipc::Channel& channel,
                                                                 MsgParam** params, int32_t count) {
  IpcResult refused;
  if (!Accepts(messageId, MessageId::GetHandleToPluginIPCChannel, count, 1, params, refused)) {
    return refused;
  }
  uint32_t processId = 0;
  if (const int32_t error = ConvertUInt32(*params[0], processId)) {
    return IpcResultFromBool(OnMsgArgTypeError(error));
  }
  return CreatePluginChannel(channel, processId);
}

IpcResult SbxPISDKGetHandleToPluginIPCChannelSvc::CreatePluginChannel(ipc::Channel& channel,
                                                                       uint32_t processId) {
  wchar_t name[64];
  swprintf(name, 64, L"\\\\.\\pipe\\ko.%x.%x.%x", static_cast<unsigned>(GetCurrentProcessId()),
           static_cast<unsigned>(GetTickCount()), static_cast<unsigned>(++PluginChannelCounter));
  DWORD errorCode = 0;
  HANDLE handedOver = INVALID_HANDLE_VALUE;
  if (UniqueHandle target{OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId)}) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    const HANDLE server = CreateNamedPipeW(
        name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
        4096, 2000, &attributes);
    if (server == INVALID_HANDLE_VALUE) {
      errorCode = GetLastError();
    } else if (!DuplicateHandle(GetCurrentProcess(), server, target.get(), &handedOver, 0, FALSE,
                                DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
      // DUPLICATE_CLOSE_SOURCE closes the broker's server end even when the call fails.
      errorCode = GetLastError();
      handedOver = INVALID_HANDLE_VALUE;
    }
  }
  MsgParam error = MakeUInt32Param(errorCode);
  MsgParam handle = MakeIntPtrParam(reinterpret_cast<intptr_t>(handedOver));
  const IpcResult sent =
      Send(channel, ToWire(MessageId::GetHandleToPluginIPCChannelReply), error, handle);
  if (handedOver == INVALID_HANDLE_VALUE) return sent;
  // The reply goes first: the receiver must hold its end before the broker connects.
  PipeTransportWithMessagePump& transport = PluginChannelTransportInstance();
  // The client end of an earlier private pipe stays open until the process ends: its
  // receiver may still be using it.
  (void)transport.Detach().release();
  transport.Attach(OpenPluginChannelClient(name));
  return sent;
}

}  // namespace vantrel
