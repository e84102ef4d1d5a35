/*
 * Hands each line first to the observer that tests may install, then to the platform's debug
 * output.
 */
#include "broker/common/debug_log.h"

#include <atomic>

namespace vantrel {

namespace {
std::atomic<DebugLogObserver> g_observer{nullptr};
}

void DebugLog(std::string_view line) {
  if (DebugLogObserver observer = g_observer.load()) observer(line);
  WritePlatformDebugOutput(line);
}

DebugLogObserver SetDebugLogObserver(DebugLogObserver observer) {
  return g_observer.exchange(observer);
}

}  // namespace vantrel
