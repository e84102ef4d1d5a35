#pragma once
#include <string>

namespace vantrel::peer {
// A guided tour of one real broker; leaves no demo keys or files behind. Returns 0 when every
// step behaved as the tour says.
int RunDemo(const std::wstring& brokerPath);
}  // namespace vantrel::peer
