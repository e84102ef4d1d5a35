#include <windows.h>
#include <wininet.h>

#include <thread>

#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/urlcheck/http_check.h"
#include "broker/urlcheck/http_check_service.h"

namespace vantrel {

namespace {

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static HINTERNET Invalid() { return nullptr; }
  static void Close(HINTERNET h) { InternetCloseHandle(h); }
};
using UniqueInternetHandle = UniqueAny<InternetHandleTraits>;

void SetTimeoutOption(HINTERNET internet, DWORD option, DWORD value) {
  InternetSetOptionW(internet, option, &value, sizeof value);
}

class WindowsHttpCheckPlatform final : public HttpCheckPlatform {
 public:
  uint64_t TickCount() override { return GetTickCount64(); }
  bool StartWorker(const std::u16string& url, std::shared_ptr<HttpCheck> check) override {
    std::thread(RunHttpCheck, url, std::move(check)).detach();
    return true;
  }
};

}  // namespace

// The worker: all network work happens before the table's lock is taken.
void RunHttpCheck(std::u16string url, std::shared_ptr<HttpCheck> check) {
  DWORD error = 0;
  DWORD status = 0;
  {
    UniqueInternetHandle internet{
        InternetOpenW(L"Vantrel URL check", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)};
    if (!internet) {
      error = GetLastError();
    } else {
      SetTimeoutOption(internet.get(), INTERNET_OPTION_CONNECT_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(internet.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(internet.get(), INTERNET_OPTION_SEND_TIMEOUT, HttpCheckTimeoutMs);
      SetTimeoutOption(internet.get(), INTERNET_OPTION_CONNECT_RETRIES, 1);
      // Reload, no cache write, no cookies, no authentication, no UI (0x840C0200).
      constexpr DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                              INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI;
      UniqueInternetHandle request{
          InternetOpenUrlW(internet.get(), WidePtr(url), nullptr, 0, flags, 0)};
      if (!request) {
        error = GetLastError();
      } else {
        DWORD size = sizeof status;
        if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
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
