/*
 * Decides whether a registry request may reach a key. The key is tested for NULs, collapsed on
 * backslashes and lower-cased, then refused if empty or holding a dot-dot segment. Only then is it
 * matched against the fixed prefix list of its hive. Value names are judged apart, by
 * IsValidValueName.
 */
#include "broker/policy/registry_policy.h"

#include "broker/policy/path_text.h"

namespace vantrel {

namespace {

// With the prefix "software\vantrel", the keys "software\vantrel" and "software\vantrel\x" match
// but "software\vantrelx" does not.
template <size_t N>
bool MatchesAnyPrefix(std::u16string_view key, const std::array<std::u16string_view, N>& prefixes) {
  for (const std::u16string_view prefix : prefixes) {
    // A prefix matches only on a whole key-name boundary.
    if (key.size() >= prefix.size() && key.substr(0, prefix.size()) == prefix &&
        (key.size() == prefix.size() || key[prefix.size()] == u'\\')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::u16string NormalizeKeyPath(std::u16string_view key) { return CollapseSeparators(key, false); }

AccessDecision CheckRegistryKey(int32_t hive, std::u16string_view key, bool write) {
  if (key.empty() || ContainsNul(key)) return AccessDecision::Malformed;
  const std::u16string k = AsciiLower(NormalizeKeyPath(key));
  // A key made only of backslashes normalises to nothing, so emptiness is tested again after
  // collapsing.
  if (k.empty() || HasDotDotSegment(k)) return AccessDecision::Malformed;
  switch (hive) {
    case HiveCurrentUser:
      return MatchesAnyPrefix(k, VantrelKeyPrefixes::CurrentUser) ? AccessDecision::Allow
                                                                  : AccessDecision::OutsideSubtree;
    case HiveLocalMachine:
      // Any write to the machine hive is refused here, before the prefix test, even under an
      // allowed prefix.
      if (write) return AccessDecision::ReadOnlyHive;
      return MatchesAnyPrefix(k, VantrelKeyPrefixes::LocalMachine)
                 ? AccessDecision::Allow
                 : AccessDecision::OutsideSubtree;
    default:
      return AccessDecision::UnknownHive;
  }
}

bool IsValidValueName(std::u16string_view name) {
  // The explicit length 3 keeps the NUL in the set of refused units; an empty name finds nothing
  // and passes.
  return name.find_first_of(std::u16string_view(u"\0\\/", 3)) == std::u16string_view::npos;
}

}  // namespace vantrel
