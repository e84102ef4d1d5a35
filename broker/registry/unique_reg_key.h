#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

// Owns an open registry key; null means none.
class UniqueRegKey {
 public:
  UniqueRegKey() = default;
  UniqueRegKey(UniqueRegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  UniqueRegKey& operator=(UniqueRegKey&& other) noexcept {
    reset(std::exchange(other.key_, nullptr));
    return *this;
  }
  UniqueRegKey(const UniqueRegKey&) = delete;
  UniqueRegKey& operator=(const UniqueRegKey&) = delete;
  ~UniqueRegKey() { reset(); }

  HKEY get() const { return key_; }
  HKEY* put() {
    reset();
    return &key_;
  }
  void reset(HKEY key = nullptr) {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = key;
  }

 private:
  HKEY key_ = nullptr;
};

inline HKEY HiveKey(int32_t hive) { return hive == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Registry calls return the error; these keep it, so callers can tell "missing" apart.
LSTATUS OpenKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out);
LSTATUS CreateKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out);
bool ReadValueAsText(HKEY key, const std::u16string& name, std::u16string& text);
