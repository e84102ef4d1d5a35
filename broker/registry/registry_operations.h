#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// Registry operations on keys the policy allowed. Keys and names go to the registry exactly
// as the request carried them. Hive 1 is HKEY_LOCAL_MACHINE, anything else HKEY_CURRENT_USER.
bool ReadStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     std::u16string& text);
bool ReadDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                    uint32_t& value);
bool ReadQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                    uint64_t& value);
bool WriteStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                      const std::u16string& text);
bool WriteDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     uint32_t value);
bool WriteQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                     uint64_t value);
bool DeleteValue(int32_t hive, const std::u16string& key, const std::u16string& name);
bool DeleteKey(int32_t hive, const std::u16string& key);
// True only when the key is gone afterwards.
bool DeleteKeyTree(int32_t hive, const std::u16string& key);
bool KeyExists(int32_t hive, const std::u16string& key);
bool CopyKeyTree(int32_t hive, const std::u16string& source, const std::u16string& destination);
// Whether two key names name the same key: the registry folds the case of every letter.
bool SameKeyName(std::u16string_view a, std::u16string_view b);

bool EnumSubkeys(int32_t hive, const std::u16string& key, std::vector<std::u16string>& names);
bool EnumValues(int32_t hive, const std::u16string& key,
                std::vector<std::pair<std::u16string, std::u16string>>& values);

}  // namespace vantrel
