#pragma once
#include <array>
#include <string_view>

#include "broker/policy/access_decision.h"

namespace vantrel {

inline constexpr size_t MaxUrlLength = 2048;
inline constexpr std::array<std::u16string_view, 6> ShellOpenExtensions = {
    u".html", u".htm", u".txt", u".csv", u".pdf", u".xml"};

// Plain http and https addresses with a usable authority part.
AccessDecision CheckHttpUrl(std::u16string_view url);
// A web address (as CheckHttpUrl judges it) or a drive path to one of a few document types.
AccessDecision CheckShellOpenTarget(std::u16string_view target);

}  // namespace vantrel
