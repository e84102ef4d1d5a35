/*
 * Turns each run of path or key separators into one backslash and removes separators from both
 * ends.
 */
#include "broker/policy/path_text.h"

namespace vantrel {

std::u16string CollapseSeparators(std::u16string_view path, bool slashIsSeparator) {
  std::u16string out;
  out.reserve(path.size());
  bool previousWasSeparator = false;
  for (const char16_t c : path) {
    if (c == u'\\' || (slashIsSeparator && c == u'/')) {
      // Nothing is written while out is still empty, which drops leading separators; with slashes
      // counted, "//a\/b\" becomes "a\b".
      if (!previousWasSeparator && !out.empty()) out.push_back(u'\\');
      previousWasSeparator = true;
    } else {
      out.push_back(c);
      previousWasSeparator = false;
    }
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

}  // namespace vantrel
