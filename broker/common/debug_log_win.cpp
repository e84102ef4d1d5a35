#include <windows.h>

#include <string>

#include "broker/common/debug_log.h"

namespace vantrel {

void WritePlatformDebugOutput(std::string_view line) {
  // OutputDebugStringA needs a terminated string; lines are short.
  const std::string text(line);
  OutputDebugStringA(text.c_str());
}

}  // namespace vantrel
