#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The outcome of every access check. The same values serve keys, files, URLs and shell targets.
enum class AccessDecision : int32_t {
  Allow = 0,
  UnknownHive = 1,
  OutsideSubtree = 2,
  Malformed = 3,
  ReadOnlyHive = 4,
};

// The fixed text that refusal log lines print.
const char* AccessDecisionName(AccessDecision decision);

// Lower-cases 'A'..'Z' only; no locale, other units unchanged.
std::u16string AsciiLower(std::u16string_view text);

// On a normalised, lower-cased path or key: a ".." segment anywhere.
bool HasDotDotSegment(std::u16string_view text);

inline bool ContainsNul(std::u16string_view text) {
  return text.find(u'\0') != std::u16string_view::npos;
}

}  // namespace vantrel
