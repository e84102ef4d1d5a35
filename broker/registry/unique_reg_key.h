#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "broker/common/unique_handle.h"

namespace vantrel {

inline HKEY HiveKey(int32_t hive) { return hive == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Registry calls return the error; these keep it, so callers can tell "missing" apart.
LSTATUS OpenKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out);
LSTATUS CreateKey(int32_t hive, const std::u16string& key, REGSAM access, UniqueRegKey& out);
bool ReadValueAsText(HKEY key, const std::u16string& name, std::u16string& text);

}  // namespace vantrel
