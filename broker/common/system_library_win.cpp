#include "broker/common/system_library.h"

#include <string>

namespace vantrel {

FARPROC SystemLibrary::Find(const char* function) {
  HMODULE module = module_.load(std::memory_order_acquire);
  if (module == nullptr) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + fileName_;
    // The libraries it needs in turn come from the system folder too. Systems without that
    // search flag refuse it as an invalid parameter; the full path still holds there.
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
      module = LoadLibraryExW(path.c_str(), nullptr, 0);
    }
    if (module == nullptr) return nullptr;
    // Two threads may both load it; the library is counted twice and never freed either way.
    module_.store(module, std::memory_order_release);
  }
  return GetProcAddress(module, function);
}

SystemLibrary& Shell32Library() {
  static SystemLibrary library(L"shell32.dll");
  return library;
}

SystemLibrary& Ole32Library() {
  static SystemLibrary library(L"ole32.dll");
  return library;
}

SystemLibrary& WinInetLibrary() {
  static SystemLibrary library(L"wininet.dll");
  return library;
}

}  // namespace vantrel
