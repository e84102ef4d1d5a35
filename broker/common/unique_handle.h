#pragma once
#include <windows.h>

#include <utility>

// Move-only owners of kernel handles. Files and pipes are invalid as INVALID_HANDLE_VALUE;
// events, processes and threads as null. reset() keeps the caller's GetLastError().
template <HANDLE (*Invalid)()>
class BasicUniqueHandle {
 public:
  BasicUniqueHandle() = default;
  explicit BasicUniqueHandle(HANDLE handle) : handle_(handle) {}
  BasicUniqueHandle(BasicUniqueHandle&& other) noexcept : handle_(other.release()) {}
  BasicUniqueHandle& operator=(BasicUniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  BasicUniqueHandle(const BasicUniqueHandle&) = delete;
  BasicUniqueHandle& operator=(const BasicUniqueHandle&) = delete;
  ~BasicUniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != Invalid() && handle_ != nullptr; }
  explicit operator bool() const { return valid(); }

  void reset(HANDLE handle = Invalid()) {
    if (valid()) {
      const DWORD error = GetLastError();
      CloseHandle(handle_);
      SetLastError(error);
    }
    handle_ = handle;
  }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, Invalid()); }

 private:
  HANDLE handle_ = Invalid();
};

inline HANDLE NullHandleValue() { return nullptr; }
inline HANDLE InvalidHandleValue() { return INVALID_HANDLE_VALUE; }

using UniqueHandle = BasicUniqueHandle<NullHandleValue>;          // events, processes, threads
using UniqueFileHandle = BasicUniqueHandle<InvalidHandleValue>;  // files and pipes

inline UniqueHandle CreateManualResetEvent() {
  return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}
