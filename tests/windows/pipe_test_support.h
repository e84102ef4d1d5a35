#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "broker/common/unique_handle.h"

namespace vantrel {

// A fresh pipe name for each test, so parallel runs never meet.
inline std::wstring UniquePipePath(const wchar_t* tag) {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\vantrel-test-" + std::wstring(tag) + L"-" +
         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// A server end with the broker's own parameters.
inline HANDLE CreateBrokerStylePipe(const std::wstring& path) {
  return CreateNamedPipeW(path.c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                              PIPE_REJECT_REMOTE_CLIENTS,
                          1, 4096, 4096, 2000, nullptr);
}

inline UniqueFileHandle OpenPipeClient(const std::wstring& path, DWORD flags = 0) {
  return UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, flags, nullptr));
}

}  // namespace vantrel
