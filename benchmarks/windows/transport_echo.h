#pragma once
#include <string>

namespace vantrel::bench {

// An echo over the broker's own pipe transport (one event per operation, 4 KiB reads): the
// floor the benchmark used to compare with. It shows what the transport alone costs; it is
// not the platform's floor. Serves one client on "\\.\pipe\<name>" until it closes the pipe.
int RunTransportEcho(const std::wstring& pipeName, const std::wstring& replyFile);

}  // namespace vantrel::bench
