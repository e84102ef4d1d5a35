#include "broker/policy/long_form_policy.h"

#include <string>

#include "broker/policy/file_policy.h"

namespace {

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

bool StartsWithTwoSlashes(std::u16string_view path) {
  return path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
}

// "server\share" of a normalised, lower-cased UNC path, or empty when it has no share.
std::u16string_view ServerAndShare(std::u16string_view normalized) {
  const size_t server = normalized.find(u'\\');
  if (server == std::u16string_view::npos || server == 0) return {};
  return normalized.substr(0, normalized.find(u'\\', server + 1));
}

}  // namespace

bool MayExpandLongForm(std::u16string_view path, std::u16string_view exchangeRoot) {
  if (path.empty() || exchangeRoot.empty()) return false;
  if (path.find(u'\0') != std::u16string_view::npos) return false;
  const std::u16string p = AsciiLower(NormalizeFilePath(path));
  if (HasDotDotSegment(p)) return false;  // refused by the checks anyway
  if (IsDriveAbsolutePath(exchangeRoot)) {
    // Another drive letter may be a mapped network share.
    return IsDriveAbsolutePath(path) &&
           AsciiLower(path.substr(0, 1)) == AsciiLower(exchangeRoot.substr(0, 1));
  }
  if (!StartsWithTwoSlashes(exchangeRoot) || !StartsWithTwoSlashes(path)) return false;
  if (!IsAbsolutePath(path)) return false;  // \\?\ and \\.\ device forms
  const std::u16string r = AsciiLower(NormalizeFilePath(exchangeRoot));
  const std::u16string_view share = ServerAndShare(r);
  return !share.empty() && ServerAndShare(p) == share;
}
