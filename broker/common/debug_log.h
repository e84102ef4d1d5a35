#pragma once
#include <string_view>

namespace vantrel {

// The broker's only output besides replies: whole 8-bit lines on the system debug output.
// Tests install an observer to see the lines without a debugger.
void DebugLog(std::string_view line);

using DebugLogObserver = void (*)(std::string_view line);
// Replaces the observer; returns the previous one. Not thread-safe: set it before use.
DebugLogObserver SetDebugLogObserver(DebugLogObserver observer);

// Writes the line to the platform's debug output (OutputDebugStringA on Windows).
void WritePlatformDebugOutput(std::string_view line);

}  // namespace vantrel
