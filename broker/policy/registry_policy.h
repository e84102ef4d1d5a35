#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "broker/policy/access_decision.h"

namespace vantrel {

// Allowed key prefixes per hive, lower case, in the order tried.
struct VantrelKeyPrefixes {
  static constexpr std::array<std::u16string_view, 2> CurrentUser = {u"software\\vantrel",
                                                                     u"vantrel"};
  static constexpr std::array<std::u16string_view, 2> LocalMachine = {
      u"software\\vantrel", u"software\\wow6432node\\vantrel"};
};

inline constexpr int32_t HiveCurrentUser = 0;
inline constexpr int32_t HiveLocalMachine = 1;

// Runs of backslashes become one; leading and trailing ones go. '/' is an ordinary character.
std::u16string NormalizeKeyPath(std::u16string_view key);

AccessDecision CheckRegistryKey(int32_t hive, std::u16string_view key, bool write);

// The empty name (the default value) is valid; NUL, '\' and '/' are not.
bool IsValidValueName(std::u16string_view name);

}  // namespace vantrel
