/*
 * Carries out registry value reads, writes and deletions, opening or creating a key on each call.
 * UniqueRegKey closes that key when the function returns. Reads open the key for reading and fail
 * on a missing key, a missing value or a value of another type. Writes go through CreateKey, so a
 * missing key path is created first. Text reads share ReadValueAsText, which also works on a key
 * the caller already holds open.
 */
#include <vector>

#include "broker/common/wide.h"
#include "broker/registry/registry_operations.h"
#include "broker/registry/unique_reg_key.h"

namespace vantrel {

LSTATUS OpenKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out) {
  return RegOpenKeyExW(HiveKey(hive), WidePtr(key), 0, access, out.put());
}

// Opens the key when it exists; otherwise it creates the missing keys on the path as persistent
// keys.
LSTATUS CreateKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out) {
  return RegCreateKeyExW(HiveKey(hive), WidePtr(key), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                         nullptr, out.put(), nullptr);
}

namespace {

template <class Number>
bool ReadNumber(int32_t hive, const std::u16string& key, const std::u16string& name,
                DWORD expectedType, Number& value) {
  UniqueRegKey k;
  if (OpenKey(hive, key, KEY_READ, k) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // The buffer is exactly one Number. A larger stored value makes the query fail rather than
  // truncate, and a shorter one leaves the zeroed upper bytes of read in place.
  DWORD size = sizeof(Number);
  Number read = 0;
  const LSTATUS r = RegQueryValueExW(k.get(), WidePtr(name), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&read), &size);
  // A REG_DWORD read as a QWORD, or the reverse, fails on the type test even when its size would
  // fit.
  if (r != ERROR_SUCCESS || type != expectedType) return false;
  value = read;
  return true;
}

bool SetValue(int32_t hive, const std::u16string& key, const std::u16string& name, DWORD type,
              const void* data, DWORD size) {
  UniqueRegKey k;
  if (CreateKey(hive, key, KEY_WRITE, k) != ERROR_SUCCESS) return false;
  return RegSetValueExW(k.get(), WidePtr(name), 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

}  // namespace

bool ReadValueAsText(HKEY key, const std::u16string& name, std::u16string& text) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, WidePtr(name), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;  // stored text, never expanded
  // Two spare units: room for a terminator even when the value was stored without one.
  std::u16string buffer(bytes / 2 + 2, u'\0');
  // The size from the first query is reused, so a value that grew in between makes this query
  // fail.
  DWORD returned = bytes;
  if (RegQueryValueExW(key, WidePtr(name), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(buffer.data()), &returned) != ERROR_SUCCESS) {
    return false;
  }
  // The text ends at the returned length and is then cut at the first NUL. "ab" stored as 6 bytes
  // gives a 5-unit buffer, a NUL at index 3 and the text "ab". Anything after an embedded NUL is
  // dropped.
  buffer[returned / 2] = u'\0';
  buffer.resize(buffer.find(u'\0'));
  text = std::move(buffer);
  return true;
}

bool ReadStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     std::u16string& text) {
  UniqueRegKey k;
  if (OpenKey(hive, key, KEY_READ, k) != ERROR_SUCCESS) return false;
  return ReadValueAsText(k.get(), name, text);
}

bool ReadDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                    uint32_t& value) {
  return ReadNumber(hive, key, name, REG_DWORD, value);
}

bool ReadQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                    uint64_t& value) {
  return ReadNumber(hive, key, name, REG_QWORD, value);
}

bool WriteStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                      const std::u16string& text) {
  // The stored bytes include one terminating NUL; embedded NULs are kept.
  return SetValue(hive, key, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool WriteDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     uint32_t value) {
  return SetValue(hive, key, name, REG_DWORD, &value, sizeof value);
}

bool WriteQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     uint64_t value) {
  return SetValue(hive, key, name, REG_QWORD, &value, sizeof value);
}

bool DeleteValue(int32_t hive, const std::u16string& key, const std::u16string& name) {
  UniqueRegKey k;
  // A missing value counts as deleted, but a missing key makes this open fail and the call return
  // false.
  if (OpenKey(hive, key, KEY_WRITE, k) != ERROR_SUCCESS) return false;
  const LSTATUS r = RegDeleteValueW(k.get(), WidePtr(name));
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

}  // namespace vantrel
