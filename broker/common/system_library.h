#pragma once
#include <windows.h>

#include <atomic>

namespace vantrel {

// A system library loaded at its first use rather than at start-up, by full path from the
// system folder (and its own dependencies from there too) so that no copy beside the program or
// in the working folder can stand in for it. Once loaded it stays until the process ends: a
// worker thread may still be inside it while the process exits. A load that fails is tried
// again at the next use, so callers look their functions up each time rather than keep a null.
class SystemLibrary {
 public:
  explicit constexpr SystemLibrary(const wchar_t* fileName) : fileName_(fileName) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // The named function, or null when the library or the function cannot be had.
  FARPROC Find(const char* function);

 private:
  const wchar_t* fileName_;
  std::atomic<HMODULE> module_{nullptr};
};

// The libraries that only rare requests need: the shell (shell opens and the known folders),
// COM (around a shell open) and WinINet (URL checks). The import check finds these names in
// the program beside its import table.
SystemLibrary& Shell32Library();
SystemLibrary& Ole32Library();
SystemLibrary& WinInetLibrary();

// A typed pointer to a function of `library`: FindSystemFunction<decltype(ShellExecuteW)>(...).
// Null when it cannot be had.
template <class Function>
Function* FindSystemFunction(SystemLibrary& library, const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(library.Find(name)));
}

}  // namespace vantrel
