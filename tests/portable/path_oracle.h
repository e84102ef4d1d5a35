#pragma once
// An oracle for the path checks' tests and fuzzers, written apart from the policy's own
// normalisers so that it can catch their faults instead of repeating them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Where Windows takes a path, worked out here without the policy's own helpers: ASCII case
// folded, both separators split on, empty and "." segments dropped, and trailing dots and
// spaces trimmed from each segment as Windows trims them. A path with a segment of dots and
// spaces that holds "..", which Windows may take for the parent, resolves to nothing
// (std::nullopt): no check may allow it.
inline std::optional<std::vector<std::u16string>> Resolve(const std::u16string& path) {
  std::vector<std::u16string> segments;
  std::u16string segment;
  const auto close = [&]() -> bool {
    std::u16string text;
    text.swap(segment);
    if (text.empty() || text == u".") return true;
    const bool twoDots = text.find(u"..") != std::u16string::npos;
    while (!text.empty() && (text.back() == u'.' || text.back() == u' ')) text.pop_back();
    if (text.empty()) return !twoDots;  // " " or ". " stays in place; ".. " may climb
    segments.push_back(text);
    return true;
  };
  for (const char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      if (!close()) return std::nullopt;
    } else {
      segment.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    }
  }
  if (!close()) return std::nullopt;
  return segments;
}

// True when `path` resolves to a place below (or at) `root`.
inline bool ResolvesUnder(const std::u16string& path, const std::u16string& root) {
  const auto p = Resolve(path), r = Resolve(root);
  if (!p || !r || p->size() < r->size()) return false;
  return std::equal(r->begin(), r->end(), p->begin());
}

}  // namespace vantrel
