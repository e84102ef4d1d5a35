#include "broker/policy/file_policy.h"

#include "broker/policy/path_hazards.h"
#include "broker/policy/path_text.h"

namespace vantrel {

namespace {

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsLowerHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }
bool HasColonFrom(std::u16string_view path, size_t from) {
  return path.find(u':', from) != std::u16string_view::npos;
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first folder below the root must be the vendor's: "vantrel" or "vantrel" + 8 hex digits.
bool IsVendorFolder(std::u16string_view component) {
  constexpr std::u16string_view vendor = u"vantrel";
  if (component == vendor) return true;
  if (component.size() != vendor.size() + 8 || component.substr(0, vendor.size()) != vendor) {
    return false;
  }
  for (const char16_t c : component.substr(vendor.size())) {
    if (!IsLowerHexDigit(c)) return false;
  }
  return true;
}

struct LoweredPaths {
  std::u16string source, destination, root;
  bool AnyEmpty() const { return source.empty() || destination.empty() || root.empty(); }
};

// What Windows would open differs from what the text comparisons judged: a device, or a ".."
// hidden behind dots and spaces that Windows trims. Asked only once those comparisons allow,
// so that every path they refuse keeps its decision and its log line.
bool OpensSomethingElse(std::u16string_view lowered) {
  return HasDeviceNameComponent(lowered) || HasDotDotLikeSegment(lowered);
}

// The root is compared after leading separators are dropped, so the path must also be written
// in the root's own form: otherwise "\C:\...", "\\C:\..." and "//C:/..." pass the comparison
// (the last two name a server called C:), and under a network root "server\share\..." or
// "\server\share\..." resolves against the broker's current folder or drive.
bool InRootForm(std::u16string_view path, std::u16string_view root) {
  const PathForm form = FormOfPath(root);
  return form != PathForm::Other && FormOfPath(path) == form;
}

LoweredPaths Lowered(std::u16string_view source, std::u16string_view destination,
                     std::u16string_view root) {
  return {AsciiLower(NormalizeFilePath(source)), AsciiLower(NormalizeFilePath(destination)),
          AsciiLower(NormalizeFilePath(root))};
}

}  // namespace

std::u16string NormalizeFilePath(std::u16string_view path) {
  return CollapseSeparators(path, true);
}

bool IsDriveAbsolutePath(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && IsSlash(path[2]) && IsAsciiLetter(path[0]) &&
         !HasColonFrom(path, 2);
}

bool IsAbsolutePath(std::u16string_view path) {
  if (path.size() < 3) return false;
  if (path[1] == u':' && IsSlash(path[2])) {
    if (!IsAsciiLetter(path[0])) return false;
  } else if (!IsSlash(path[0]) || !IsSlash(path[1])) {
    return false;
  }
  if (path.size() > 3 && IsSlash(path[0]) && (path[2] == u'?' || path[2] == u'.') &&
      IsSlash(path[3])) {
    return false;
  }
  return !HasColonFrom(path, 2);
}

std::u16string_view PathExtension(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.rfind(u'\\');
  if (dot == std::u16string_view::npos) return {};
  if (slash != std::u16string_view::npos && slash > dot) return {};
  return path.substr(dot);
}

std::optional<std::u16string_view> MatchCopyInExtension(std::u16string_view path) {
  for (const std::u16string_view extension : CopyInExtensions) {
    if (extension.size() < path.size() && EndsWith(path, extension)) return extension;
  }
  return std::nullopt;
}

bool IsUnderRoot(std::u16string_view path, std::u16string_view root) {
  return path.size() >= root.size() + 2 && path.substr(0, root.size()) == root &&
         path[root.size()] == u'\\';
}

AccessDecision CheckAppDataPath(std::u16string_view path, std::u16string_view root) {
  if (path.empty() || root.empty() || ContainsNul(path)) return AccessDecision::Malformed;
  const std::u16string normalPath = NormalizeFilePath(path);
  const std::u16string normalRoot = NormalizeFilePath(root);
  if (normalPath.empty() || normalRoot.empty()) return AccessDecision::Malformed;
  const std::u16string p = AsciiLower(normalPath);
  if (HasDotDotSegment(p)) return AccessDecision::Malformed;
  const std::u16string r = AsciiLower(normalRoot);
  if (!IsUnderRoot(p, r)) return AccessDecision::OutsideSubtree;
  const std::u16string_view below = std::u16string_view(p).substr(r.size() + 1);
  if (!IsVendorFolder(below.substr(0, below.find(u'\\')))) return AccessDecision::OutsideSubtree;
  if (!InRootForm(path, root) || OpensSomethingElse(p)) return AccessDecision::Malformed;
  return AccessDecision::Allow;
}

AccessDecision CheckAppDataWrite(std::u16string_view path, std::u16string_view root) {
  const AccessDecision decision = CheckAppDataPath(path, root);
  if (decision != AccessDecision::Allow) return decision;
  // A write creates "<path>.tmp" and moves it onto the path. Naming the vendor folder itself
  // would put the temporary file beside the folder, and a file in the folder's place when it is
  // missing, both in the root. Windows drops segments of dots and spaces, so a path with nothing
  // else below the vendor folder names the folder too.
  const std::u16string p = AsciiLower(NormalizeFilePath(path));
  const size_t vendorEnd = p.find(u'\\', AsciiLower(NormalizeFilePath(root)).size() + 1);
  const std::u16string_view below = vendorEnd == std::u16string::npos
                                        ? std::u16string_view()
                                        : std::u16string_view(p).substr(vendorEnd);
  if (below.find_first_not_of(u". \\") == std::u16string_view::npos) {
    return AccessDecision::OutsideSubtree;
  }
  return AccessDecision::Allow;
}

AccessDecision CheckCopyIn(std::u16string_view source, std::u16string_view destination,
                           std::u16string_view root) {
  if (source.empty() || destination.empty() || root.empty()) return AccessDecision::Malformed;
  if (ContainsNul(source) || ContainsNul(destination)) return AccessDecision::Malformed;
  if (!IsDriveAbsolutePath(source) || !IsDriveAbsolutePath(destination)) {
    return AccessDecision::Malformed;
  }
  const LoweredPaths l = Lowered(source, destination, root);
  if (l.AnyEmpty()) return AccessDecision::Malformed;
  if (HasDotDotSegment(l.source) || HasDotDotSegment(l.destination)) {
    return AccessDecision::Malformed;
  }
  const auto sourceExtension = MatchCopyInExtension(l.source);
  if (!sourceExtension || MatchCopyInExtension(l.destination) != sourceExtension) {
    return AccessDecision::OutsideSubtree;
  }
  if (!IsUnderRoot(l.destination, l.root)) return AccessDecision::OutsideSubtree;
  // Both paths are drive paths here, and a destination below the root makes the root one too.
  if (OpensSomethingElse(l.source) || OpensSomethingElse(l.destination)) {
    return AccessDecision::Malformed;
  }
  return AccessDecision::Allow;
}

AccessDecision CheckExport(std::u16string_view source, std::u16string_view destination,
                           std::u16string_view root) {
  if (source.empty() || destination.empty() || root.empty()) return AccessDecision::Malformed;
  if (ContainsNul(source) || ContainsNul(destination)) return AccessDecision::Malformed;
  if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) return AccessDecision::Malformed;
  const LoweredPaths l = Lowered(source, destination, root);
  if (l.AnyEmpty()) return AccessDecision::Malformed;
  if (HasDotDotSegment(l.source) || HasDotDotSegment(l.destination)) {
    return AccessDecision::Malformed;
  }
  const std::u16string_view extension = PathExtension(l.source);
  bool listed = false;
  for (const std::u16string_view allowed : ExportExtensions) listed = listed || extension == allowed;
  if (!listed || PathExtension(l.destination) != extension) return AccessDecision::OutsideSubtree;
  if (!IsUnderRoot(l.source, l.root)) return AccessDecision::OutsideSubtree;
  if (!InRootForm(source, root) || FormOfPath(destination) == PathForm::Other) {
    return AccessDecision::Malformed;
  }
  if (OpensSomethingElse(l.source) || OpensSomethingElse(l.destination)) {
    return AccessDecision::Malformed;
  }
  return AccessDecision::Allow;
}

bool MayExpandBeforeCheck(std::u16string_view path, std::u16string_view root) {
  if (path.empty() || ContainsNul(path) || !InRootForm(path, root)) return false;
  const std::u16string p = AsciiLower(NormalizeFilePath(path));
  if (OpensSomethingElse(p)) return false;
  if (FormOfPath(root) == PathForm::Drive) {
    // Another drive letter may be a mapped network share, and nothing on it is below the root.
    return p[0] == AsciiLower(root.substr(0, 1))[0];
  }
  // A network path may name only the root's own server and share: the expansion itself would
  // contact any other host, offering the user's credentials.
  const std::u16string r = AsciiLower(NormalizeFilePath(root));
  const size_t serverEnd = r.find(u'\\');
  if (serverEnd == std::u16string::npos) return false;
  return IsUnderRoot(p, std::u16string_view(r).substr(0, r.find(u'\\', serverEnd + 1)));
}

}  // namespace vantrel
