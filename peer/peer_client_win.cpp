/*
 * Starts and follows a broker process, and wraps the SDK's client connection so tests can send raw
 * bytes and read whole messages. BrokerProcess::Start hands process creation to a follower thread
 * and blocks until that thread reports success or failure. From then on the follower alone records
 * the exit code, debug lines and unhandled exception under mutex_, notifying changed_ so the
 * waiting methods wake. Connection reaches the SDK's internal pipe through its client state for
 * raw traffic, while Request goes through the SDK's own request call.
 */
#include <atomic>
#include <chrono>
#include <cstring>

#include "broker/common/wide.h"
#include "broker/ipc/encoder.h"
#include "peer/peer_client.h"
#include "sdk/src/client_state_win.h"

namespace vantrel::peer {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  // find_last_of accepts either separator; with none it returns npos, and npos + 1 wraps to 0,
  // giving an empty folder. For "C:\tools\peer.exe" the result is "C:\tools\".
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring FreshPipeName() {
  // The process id separates concurrent programs, the atomic counter separates calls within one
  // program even from several threads, and the tick count varies between runs that reuse a process
  // id.
  static std::atomic<unsigned> counter{0};
  return L"vantrel-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
         L"-" + std::to_wstring(GetTickCount());
}

// ---- BrokerProcess ----------------------------------------------------------------------

BrokerProcess::~BrokerProcess() {
  // Killing first lets the follower see the exit and leave its loop, so the join does not wait on
  // a broker that would otherwise keep running.
  Terminate();
  if (follower_.joinable()) follower_.join();
}

void BrokerProcess::Terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holding the lock keeps the check in step with the follower recording an exit; once exitCode_
  // is set the process is left alone, otherwise it ends with exit code 255.
  if (process_ && !exitCode_) TerminateProcess(process_.get(), 255);
}

bool BrokerProcess::Start(const std::wstring& programPath, const std::wstring& pipeName,
                          DWORD servedProcessId) {
  // The program path is quoted as the first word so a path with spaces stays one argument.
  return Start(programPath, L"\"" + programPath + L"\" --ipc=" + pipeName + L" --proc=" +
                                std::to_wstring(servedProcessId));
}

bool BrokerProcess::Start(const std::wstring& programPath, const std::wstring& commandLine,
                          bool followDebugOutput) {
  // The follower thread creates the process because only the thread that starts a debugged process
  // receives its debug events.
  follower_ =
      std::thread(&BrokerProcess::Follow, this, programPath, commandLine, followDebugOutput);
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks until Follow sets one of the two flags, so processId() and process() are valid whenever
  // this returns true.
  changed_.wait(lock, [&] { return started_ || startFailed_; });
  return started_;
}

// Takes its strings by value so the thread owns them; CreateProcessW needs a writable command-line
// buffer, which commandLine.data() supplies.
void BrokerProcess::Follow(std::wstring programPath, std::wstring commandLine, bool debug) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup, &info)) {
    std::lock_guard<std::mutex> lock(mutex_);
    startFailed_ = true;
    changed_.notify_all();
    return;
  }
  // The thread handle is not used, only closed when mainThread leaves scope.
  UniqueHandle mainThread{info.hThread};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process_.reset(info.hProcess);
    processId_ = info.dwProcessId;
    started_ = true;
    changed_.notify_all();
  }
  // Undebugged, the thread just waits for the process and records its exit code, so Lines() stays
  // empty.
  if (!debug) {
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    std::lock_guard<std::mutex> lock(mutex_);
    exitCode_ = code;
    changed_.notify_all();
    return;
  }
  // A debugged process stops once at a loader breakpoint; that first breakpoint is continued as
  // handled, and every later exception is passed back to the broker.
  bool initialBreakpointSeen = false;
  for (;;) {
    DEBUG_EVENT event;
    // A 200 ms time-out only retries; the loop leaves solely after the exit event.
    if (!WaitForDebugEvent(&event, 200)) continue;
    DWORD continueStatus = DBG_CONTINUE;
    bool exited = false;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger owns the file handles delivered with these events and must close them.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        const OUTPUT_DEBUG_STRING_INFO& s = event.u.DebugString;
        // nDebugStringLength counts the terminating null, which is trimmed after the read; wide
        // strings are skipped, so only narrow lines reach lines_.
        std::string text(s.nDebugStringLength, '\0');
        SIZE_T read = 0;
        if (!s.fUnicode && ReadProcessMemory(process_.get(), s.lpDebugStringData, text.data(),
                                             text.size(), &read)) {
          text.resize(read);
          if (!text.empty() && text.back() == '\0') text.pop_back();
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(std::move(text));
          changed_.notify_all();
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (!initialBreakpointSeen &&
            event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          initialBreakpointSeen = true;
        } else {
          // DBG_EXCEPTION_NOT_HANDLED lets the broker's own handlers run; only a second-chance
          // report, where nothing handled the exception, is stored.
          continueStatus = DBG_EXCEPTION_NOT_HANDLED;
          if (!event.u.Exception.dwFirstChance) {
            std::lock_guard<std::mutex> lock(mutex_);
            unhandledException_ = event.u.Exception.ExceptionRecord.ExceptionCode;
          }
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT: {
        std::lock_guard<std::mutex> lock(mutex_);
        exitCode_ = event.u.ExitProcess.dwExitCode;
        exited = true;
        changed_.notify_all();
        break;
      }
      default:
        break;
    }
    // Every event is continued, the exit event included, before the loop returns.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    if (exited) return;
  }
}

std::optional<DWORD> BrokerProcess::WaitForExit(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return exitCode_.has_value() || startFailed_; });
  return exitCode_;
}

std::optional<DWORD> BrokerProcess::UnhandledException() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unhandledException_;
}

std::vector<std::string> BrokerProcess::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool BrokerProcess::WaitForLines(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    // An exit also ends the wait since no more lines can come; the result is true only when count
    // lines actually arrived, so an exit with fewer yields false.
    return lines_.size() >= count || exitCode_.has_value();
  }) && lines_.size() >= count;
}

// ---- Connection --------------------------------------------------------------------------

namespace {
vantrel::detail::PipeConnection* RawConnection(vantrel::BrokerClient& client) {
  vantrel::detail::ClientState* state = vantrel::detail::Access::Of(client);
  // Access::Of exposes the SDK's private client state; a null state makes the raw calls below fail
  // or report INVALID_HANDLE_VALUE.
  return state == nullptr ? nullptr : &state->connection;
}
}  // namespace

bool Connection::Connect(const std::wstring& pipeName, DWORD timeoutMs) {
  return client_.Connect(FromWide(pipeName), timeoutMs) == vantrel::Status::Success;
}

HANDLE Connection::handle() {
  auto* raw = RawConnection(client_);
  return raw == nullptr ? INVALID_HANDLE_VALUE : raw->handle();
}

bool Connection::SendRaw(const Bytes& bytes, DWORD timeoutMs) {
  auto* raw = RawConnection(client_);
  return raw != nullptr && raw->Write(bytes.data(), bytes.size(), timeoutMs);
}

bool Connection::Send(int32_t id, std::vector<MsgParam> params, DWORD timeoutMs) {
  return SendRaw(ipc::EncodeMessage(id, std::move(params)), timeoutMs);
}

std::optional<Message> Connection::Receive(DWORD timeoutMs) {
  auto* raw = RawConnection(client_);
  vantrel::detail::ReceivedMessage received;
  if (raw == nullptr ||
      raw->Receive(received, timeoutMs) != vantrel::detail::ReadOutcome::Message) {
    return std::nullopt;
  }
  return Message{received.id, std::move(received.params)};
}

// ---- Messages ----------------------------------------------------------------------------

std::vector<MsgParam> BrokerRequestParams(int32_t kind, int32_t hive, std::u16string arg1,
                                          std::u16string arg2, std::u16string arg3) {
  std::vector<MsgParam> params;
  params.push_back(MakeInt32Param(kind));
  params.push_back(MakeInt32Param(hive));
  params.push_back(MakeWStringParam(std::move(arg1)));
  params.push_back(MakeWStringParam(std::move(arg2)));
  params.push_back(MakeWStringParam(std::move(arg3)));
  return params;
}

std::optional<BrokerReply> Request(Connection& connection, int32_t kind, int32_t hive,
                                   std::u16string arg1, std::u16string arg2, std::u16string arg3,
                                   DWORD timeoutMs) {
  BrokerReply reply;
  const vantrel::Status status =
      connection.client().Request(kind, hive, arg1, arg2, arg3, reply.reply, timeoutMs);
  // SDK statuses below Success mean no reply arrived; any other status is cast to BrokerStatus by
  // its number.
  if (status < vantrel::Status::Success) return std::nullopt;
  reply.status = static_cast<BrokerStatus>(status);
  return reply;
}

}  // namespace vantrel::peer
