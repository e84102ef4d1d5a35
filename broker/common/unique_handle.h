#pragma once
#include <windows.h>

#include <utility>

namespace vantrel {

// One move-only owner for every kind of handle, told apart by a traits type that names the
// handle type, its invalid value and its close function. reset() keeps the caller's
// GetLastError(), so an owner going out of scope never hides the error being reported.
template <class Traits>
class UniqueAny {
 public:
  using Handle = typename Traits::Handle;

  UniqueAny() = default;
  explicit UniqueAny(Handle handle) : handle_(handle) {}
  UniqueAny(UniqueAny&& other) noexcept : handle_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  ~UniqueAny() { reset(); }

  Handle get() const { return handle_; }
  // Null never names an open handle, whichever value the kind uses for "invalid".
  bool valid() const { return handle_ != Traits::Invalid() && handle_ != Handle{}; }
  explicit operator bool() const { return valid(); }

  void reset(Handle handle = Traits::Invalid()) {
    if (valid()) {
      const DWORD error = GetLastError();
      Traits::Close(handle_);
      SetLastError(error);
    }
    handle_ = handle;
  }
  // For calls that return the handle through a pointer; closes what was held.
  Handle* put() {
    reset();
    return &handle_;
  }
  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::Invalid()); }

 private:
  Handle handle_ = Traits::Invalid();
};

struct KernelObjectTraits {  // events, processes, threads: null when invalid
  using Handle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct FileHandleTraits {  // files and pipes: INVALID_HANDLE_VALUE when invalid
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct RegKeyTraits {
  using Handle = HKEY;
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};

using UniqueHandle = UniqueAny<KernelObjectTraits>;
using UniqueFileHandle = UniqueAny<FileHandleTraits>;
using UniqueRegKey = UniqueAny<RegKeyTraits>;

inline UniqueHandle CreateManualResetEvent() {
  return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace vantrel
