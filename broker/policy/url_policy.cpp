/*
 * Judges web addresses and shell-open targets by their text alone. A URL must be http or https,
 * within MaxUrlLength, free of refused units, and carry a non-empty authority with no '@' that
 * does not start with ':' or '.'. A shell target with a web scheme is judged wholly as a URL. Any
 * other target must be a drive path whose last extension is on ShellOpenExtensions.
 */
#include "broker/policy/url_policy.h"

#include <string>

#include "broker/policy/file_policy.h"

namespace vantrel {

namespace {

// Control characters, space, '"', '\' and DEL never reach the HTTP client or the shell.
bool IsRefusedUrlUnit(char16_t c) { return c <= 0x20 || c == u'"' || c == u'\\' || c == 0x7F; }

size_t SchemeLength(std::u16string_view lowered) {
  if (lowered.substr(0, 7) == u"http://") return 7;
  if (lowered.substr(0, 8) == u"https://") return 8;
  return 0;
}

}  // namespace

AccessDecision CheckHttpUrl(std::u16string_view url) {
  // The limit counts UTF-16 units, not bytes.
  if (url.empty() || url.size() > MaxUrlLength) return AccessDecision::Malformed;
  for (const char16_t c : url) {
    if (IsRefusedUrlUnit(c)) return AccessDecision::Malformed;
  }
  const std::u16string u = AsciiLower(url);
  const size_t schemeLength = SchemeLength(u);
  if (schemeLength == 0) return AccessDecision::OutsideSubtree;
  const size_t end = u.find_first_of(u"/?#", schemeLength);
  const std::u16string_view authority =
      std::u16string_view(u).substr(schemeLength, end == std::u16string::npos ? end : end - schemeLength);
  if (authority.empty()) return AccessDecision::Malformed;
  if (authority.find(u'@') != std::u16string_view::npos) return AccessDecision::Malformed;
  if (authority.front() == u':' || authority.front() == u'.') return AccessDecision::Malformed;
  return AccessDecision::Allow;
}

AccessDecision CheckShellOpenTarget(std::u16string_view target) {
  if (target.empty() || ContainsNul(target)) return AccessDecision::Malformed;
  const std::u16string l = AsciiLower(target);
  if (SchemeLength(l) != 0) return CheckHttpUrl(target);
  if (!IsDriveAbsolutePath(target)) return AccessDecision::Malformed;
  if (l.find(u'"') != std::u16string::npos) return AccessDecision::Malformed;
  // The last dot anywhere in the path is taken, so "C:\x.html\readme" yields ".html\readme" and is
  // refused.
  const size_t dot = l.rfind(u'.');
  if (dot == std::u16string::npos) return AccessDecision::OutsideSubtree;
  const std::u16string_view extension = std::u16string_view(l).substr(dot);
  for (const std::u16string_view allowed : ShellOpenExtensions) {
    if (extension == allowed) return AccessDecision::Allow;
  }
  return AccessDecision::OutsideSubtree;
}

}  // namespace vantrel
