#include "broker/common/wide.h"
#include "broker/registry/registry_operations.h"
#include "broker/registry/unique_reg_key.h"

namespace vantrel {

bool DeleteKey(int32_t hive, const std::u16string& key) {
  const LSTATUS r = RegDeleteKeyW(HiveKey(hive), WidePtr(key));
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool DeleteKeyTree(int32_t hive, const std::u16string& key) {
  {
    UniqueRegKey k;
    const LSTATUS opened = OpenKey(hive, key, KEY_ALL_ACCESS, k);
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    if (RegDeleteTreeW(k.get(), nullptr) != ERROR_SUCCESS) return false;
  }
  // A key that survives its own deletion is not reported as deleted.
  const LSTATUS r = RegDeleteKeyW(HiveKey(hive), WidePtr(key));
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool KeyExists(int32_t hive, const std::u16string& key) {
  UniqueRegKey k;
  return OpenKey(hive, key, KEY_READ, k) == ERROR_SUCCESS;
}

bool CopyKeyTree(int32_t hive, const std::u16string& source, const std::u16string& destination) {
  UniqueRegKey from;
  if (OpenKey(hive, source, KEY_READ, from) != ERROR_SUCCESS) return false;
  UniqueRegKey to;
  if (CreateKey(hive, destination, KEY_ALL_ACCESS, to) != ERROR_SUCCESS) return false;
  return RegCopyTreeW(from.get(), nullptr, to.get()) == ERROR_SUCCESS;
}

bool SameKeyName(std::u16string_view a, std::u16string_view b) {
  // Ordinal with the system's upper-case table, the rule the registry compares names by.
  return CompareStringOrdinal(WideData(a), static_cast<int>(a.size()), WideData(b),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool EnumSubkeys(int32_t hive, const std::u16string& key, std::vector<std::u16string>& names) {
  UniqueRegKey k;
  if (OpenKey(hive, key, KEY_READ, k) != ERROR_SUCCESS) return false;
  std::u16string name(256, u'\0');  // key names are at most 255 units
  for (DWORD index = 0;; ++index) {
    DWORD size = 256;
    if (RegEnumKeyExW(k.get(), index, WidePtr(name), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;  // the end, or an error part way: what was gathered stands
    }
    names.emplace_back(name.data(), size);
  }
  return true;
}

bool EnumValues(int32_t hive, const std::u16string& key,
                std::vector<std::pair<std::u16string, std::u16string>>& values) {
  UniqueRegKey k;
  if (OpenKey(hive, key, KEY_READ, k) != ERROR_SUCCESS) return false;
  std::u16string name(0x4000, u'\0');  // value names are at most 16383 units
  for (DWORD index = 0;; ++index) {
    DWORD size = 0x4000;
    if (RegEnumValueW(k.get(), index, WidePtr(name), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    std::u16string valueName(name.data(), size);
    std::u16string text;
    ReadValueAsText(k.get(), valueName, text);  // non-text values list with empty text
    values.emplace_back(std::move(valueName), std::move(text));
  }
  return true;
}

}  // namespace vantrel
