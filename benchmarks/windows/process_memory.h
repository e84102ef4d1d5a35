#pragma once
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <thread>

namespace vantrel::bench {

// Committed memory of another process. Windows gives the commit charge as PrivateUsage (and
// PagefileUsage). Wine leaves PrivateUsage at 0 for another process and gives its resident
// private pages (Linux RssAnon + VmSwap) as PagefileUsage, with PeakPagefileUsage equal to it,
// not a peak: the larger of the two is the commit on both, and a peak must be sampled.
SIZE_T CommittedBytes(HANDLE process);
// The counters as the system reports them (all zero when the call fails).
PROCESS_MEMORY_COUNTERS_EX MemoryCounters(HANDLE process);
// The process's peak working set (Linux VmHWM under Wine, a true peak there too).
SIZE_T PeakWorkingSetBytes(HANDLE process);

// Samples a process's commit every millisecond from a thread of its own, between Start and
// Stop, and keeps the largest figure.
class CommitPeakSampler {
 public:
  explicit CommitPeakSampler(HANDLE process) : process_(process) {}
  CommitPeakSampler(const CommitPeakSampler&) = delete;
  CommitPeakSampler& operator=(const CommitPeakSampler&) = delete;
  ~CommitPeakSampler() { Stop(); }

  void Start();
  // The peak seen and the number of samples taken.
  SIZE_T Stop();
  int samples() const { return samples_; }

 private:
  HANDLE process_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<SIZE_T> peak_{0};
  std::atomic<int> samples_{0};
};

}  // namespace vantrel::bench
