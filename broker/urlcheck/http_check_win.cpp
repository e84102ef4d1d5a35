#include <windows.h>
#include <wininet.h>

#include <thread>

#include "broker/common/system_library.h"
#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/urlcheck/http_check.h"
#include "broker/urlcheck/http_check_service.h"

namespace vantrel {

namespace {

// WinInet's calls, looked up for each check; all null when the library cannot be had.
struct WinInetCalls {
  decltype(&InternetOpenW) open = nullptr;
  decltype(&InternetSetOptionW) setOption = nullptr;
  decltype(&InternetOpenUrlW) openUrl = nullptr;
  decltype(&HttpQueryInfoW) queryInfo = nullptr;
  decltype(&InternetCloseHandle) close = nullptr;
};

WinInetCalls LoadWinInet() {
  SystemLibrary& library = WinInetLibrary();
  WinInetCalls c;
  c.open = FindSystemFunction<decltype(InternetOpenW)>(library, "InternetOpenW");
  c.setOption = FindSystemFunction<decltype(InternetSetOptionW)>(library, "InternetSetOptionW");
  c.openUrl = FindSystemFunction<decltype(InternetOpenUrlW)>(library, "InternetOpenUrlW");
  c.queryInfo = FindSystemFunction<decltype(HttpQueryInfoW)>(library, "HttpQueryInfoW");
  c.close = FindSystemFunction<decltype(InternetCloseHandle)>(library, "InternetCloseHandle");
  if (!c.open || !c.setOption || !c.openUrl || !c.queryInfo || !c.close) return WinInetCalls{};
  return c;
}

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static HINTERNET Invalid() { return nullptr; }
  // Only handles that WinInet made are ever closed, and a loaded library stays loaded.
  static void Close(HINTERNET h) {
    const auto close =
        FindSystemFunction<decltype(InternetCloseHandle)>(WinInetLibrary(), "InternetCloseHandle");
    if (close != nullptr) close(h);
  }
};
using UniqueInternetHandle = UniqueAny<InternetHandleTraits>;

void SetTimeoutOption(const WinInetCalls& inet, HINTERNET internet, DWORD option, DWORD value) {
  inet.setOption(internet, option, &value, sizeof value);
}

class WindowsHttpCheckPlatform final : public HttpCheckPlatform {
 public:
  uint64_t TickCount() override { return GetTickCount64(); }
  bool StartWorker(const std::u16string& url, std::shared_ptr<HttpCheck> check) override {
    // WinINet is loaded here, on the thread that serves requests, before any worker exists:
    // loading a library while other threads start and look up functions would have them all
    // queue on the loader's lock. A worker that still finds no WinINet reports error 126.
    (void)WinInetLibrary().Find("InternetOpenW");
    std::thread(RunHttpCheck, url, std::move(check)).detach();
    return true;
  }
};

}  // namespace

// The worker: all network work happens before the table's lock is taken.
void RunHttpCheck(std::u16string url, std::shared_ptr<HttpCheck> check) {
  DWORD error = 0;
  DWORD status = 0;
  const WinInetCalls inet = LoadWinInet();
  if (inet.open == nullptr) {
    error = ERROR_MOD_NOT_FOUND;  // reported like any other failed check
  } else {
    UniqueInternetHandle internet{
        inet.open(L"Vantrel URL check", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)};
    if (!internet) {
      error = GetLastError();
    } else {
      SetTimeoutOption(inet, internet.get(), INTERNET_OPTION_CONNECT_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(inet, internet.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(inet, internet.get(), INTERNET_OPTION_SEND_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(inet, internet.get(), INTERNET_OPTION_CONNECT_RETRIES, 1);
      // Reload, no cache write, no cookies, no authentication, no UI (0x840C0200).
      constexpr DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                              INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI;
      UniqueInternetHandle request{
          inet.openUrl(internet.get(), WidePtr(url), nullptr, 0, flags, 0)};
      if (!request) {
        error = GetLastError();
      } else {
        DWORD size = sizeof status;
        if (!inet.queryInfo(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                            &status, &size, nullptr)) {
          error = GetLastError();
        }
      }  // the request handle closes before the internet handle
    }
  }
  ProcessHttpCheckTable().RecordOutcome(*check, status, error);
}

HttpCheckTable& ProcessHttpCheckTable() {
  // Never destroyed: a worker finishing while the process ends still finds it intact.
  static WindowsHttpCheckPlatform* platform = new WindowsHttpCheckPlatform;
  static HttpCheckTable* table = new HttpCheckTable(*platform);
  return *table;
}

}  // namespace vantrel
