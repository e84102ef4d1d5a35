/*
 * Finds " --ipc=" and then the first " --proc=" after it, takes the text between them as the pipe
 * name, and reads the rest of the line as a process id by the C library's decimal rules.
 */
#include "broker/host/command_line.h"

#include <limits>

namespace vantrel {

namespace {

// Space plus tab, newline, vertical tab, form feed and carriage return, the C locale's white
// space.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// As the wide-character decimal conversion of the C library, to a signed 32-bit number.
int32_t ParseProcessId(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // The value is 64-bit, so one digit past the 32-bit maximum cannot overflow it; "99999999999"
    // gives INT32_MAX and "-99999999999" gives INT32_MIN.
    if (value > std::numeric_limits<int32_t>::max()) {  // saturate, as the C library does
      return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
  }
  // " 42abc" gives 42; text without digits gives 0.
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<BrokerCommandLine> ParseCommandLine(std::u16string_view commandLine) {
  constexpr std::u16string_view ipcSwitch = u" --ipc=";
  constexpr std::u16string_view procSwitch = u" --proc=";
  if (commandLine.size() < ipcSwitch.size()) return std::nullopt;
  const size_t ipc = commandLine.find(ipcSwitch);
  if (ipc == std::u16string_view::npos) return std::nullopt;
  const size_t nameStart = ipc + ipcSwitch.size();
  // Written so that size minus the switch length is only taken when it cannot wrap; for "x --ipc="
  // the name would start at the very end, leaving no room for " --proc=".
  if (commandLine.size() < procSwitch.size() || nameStart > commandLine.size() - procSwitch.size()) {
    return std::nullopt;
  }
  // The search starts after the name, so the first later " --proc=" ends the name; a name holding
  // that text is cut there.
  const size_t proc = commandLine.find(procSwitch, nameStart);
  if (proc == std::u16string_view::npos) return std::nullopt;
  BrokerCommandLine out;
  out.pipeName = std::u16string(commandLine.substr(nameStart, proc - nameStart));
  out.processId = ParseProcessId(commandLine.substr(proc + procSwitch.size()));
  return out;
}

}  // namespace vantrel
