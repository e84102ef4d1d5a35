#pragma once
#include <string>
#include <string_view>

namespace vantrel {

// Runs of separators become one backslash; separators at the start and the end vanish.
// Keys separate on '\\' only, file paths on both slashes.
std::u16string CollapseSeparators(std::u16string_view path, bool slashIsSeparator);

}  // namespace vantrel
