#pragma once
#include <windows.h>

namespace vantrel {

// Shared by the program entry and the service thread for the program's whole life.
struct StartupSync {
  HANDLE serviceThread = nullptr;
  HANDLE readyEvent = nullptr;
  HANDLE failedEvent = nullptr;
};

struct ServiceThreadArgs {
  StartupSync* sync;
  HANDLE pipe;
};

DWORD WINAPI ServiceThreadMain(void* args);

}  // namespace vantrel
