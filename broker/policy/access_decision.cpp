/*
 * Shared helpers for the policy checks: the log text for each decision, ASCII-only lower-casing,
 * and a test for ".." path segments.
 */
#include "broker/policy/access_decision.h"

namespace vantrel {

const char* AccessDecisionName(AccessDecision decision) {
  switch (decision) {
    case AccessDecision::Allow: return "allow";
    case AccessDecision::UnknownHive: return "denied: unknown hive";
    case AccessDecision::OutsideSubtree: return "denied: outside Vantrel subtree";
    case AccessDecision::Malformed: return "denied: malformed key";
    case AccessDecision::ReadOnlyHive: return "denied: write to read-only hive";
  }
  // Reached only by a value outside the named enumerators, such as an integer cast to the enum.
  return "denied";
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  return out;
}

bool HasDotDotSegment(std::u16string_view text) {
  // Checks the whole text, then a middle segment, the start and the end in turn; "a\..\b" matches
  // the middle form.
  if (text == u"..") return true;
  if (text.size() >= 4 && text.find(u"\\..\\") != std::u16string_view::npos) return true;
  if (text.size() >= 3 && text.substr(0, 3) == u"..\\") return true;
  return text.size() >= 3 && text.substr(text.size() - 3) == u"\\..";
}

}  // namespace vantrel
