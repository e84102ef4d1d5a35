#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct BrokerCommandLine {
  std::u16string pipeName;
  int32_t processId = 0;
};

// " --ipc=NAME --proc=PID" anywhere after the program path; exact, case-sensitive. The name
// is taken verbatim (it may be empty or hold spaces); the id is read as a C-library decimal:
// leading white space, a sign, digits up to the first other character, 0 without digits.
std::optional<BrokerCommandLine> ParseCommandLine(std::u16string_view commandLine);

}  // namespace vantrel
