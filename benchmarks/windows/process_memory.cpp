/*
 * Reads another process's memory counters and samples its committed memory at its peak.
 * CommittedBytes and PeakWorkingSetBytes both read MemoryCounters; the sampler's thread reads
 * CommittedBytes about every millisecond until Stop.
 */
#include "benchmarks/windows/process_memory.h"

#include <algorithm>

namespace vantrel::bench {

PROCESS_MEMORY_COUNTERS_EX MemoryCounters(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    // A failed call gives all zeros rather than partly filled counters.
    counters = {};
  }
  return counters;
}

SIZE_T CommittedBytes(HANDLE process) {
  const PROCESS_MEMORY_COUNTERS_EX c = MemoryCounters(process);
  // Whichever counter the platform fills wins.
  return std::max(c.PrivateUsage, c.PagefileUsage);
}

SIZE_T PeakWorkingSetBytes(HANDLE process) { return MemoryCounters(process).PeakWorkingSetSize; }

void CommitPeakSampler::Start() {
  // Stopping first joins any running thread, so Start can be called again; peak and sample count
  // restart from one reading taken before the thread.
  Stop();
  stop_ = false;
  peak_ = CommittedBytes(process_);
  samples_ = 1;
  thread_ = std::thread([this] {
    while (!stop_) {
      Sleep(1);
      const SIZE_T now = CommittedBytes(process_);
      if (now > peak_) peak_ = now;
      ++samples_;
    }
  });
}

SIZE_T CommitPeakSampler::Stop() {
  // Stop can be repeated, and before any Start it returns 0.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return peak_;
}

}  // namespace vantrel::bench
