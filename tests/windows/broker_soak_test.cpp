/*
 * Measures whether one broker leaks handles or commit charge while serving a long, repeating mix
 * of ping, registry, file and URL-poll requests through the SDK-started session. The handle count
 * and private bytes of the broker process are read after the first 1,000 requests as a baseline
 * and again at the end, with small slack allowed. CountHandles falls back to walking the system
 * handle table when the direct count is zero, and UsageOf takes the larger of two memory counters,
 * so either platform reports a non-zero figure.
 */
#include "tests/windows/broker_fixture.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vantrel {

namespace {

struct Usage {
  DWORD handles = 0;
  SIZE_T privateBytes = 0;
};

// Wine answers GetProcessHandleCount for another process with 0, so the handles are counted
// from the system's handle table where that call says nothing.
struct HandleEntry {
  // One record of the system handle table returned for the query below; only processId is read.
  USHORT processId, creatorBackTraceIndex;
  UCHAR objectType, flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

DWORD CountHandles(HANDLE process) {
  DWORD count = 0;
  // A non-zero answer from the documented call is used as is; zero is taken to mean the call says
  // nothing here.
  if (GetProcessHandleCount(process, &count) && count != 0) return count;
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::vector<uint8_t> buffer(1 << 20);
  // Starts at 1 MiB and grows fourfold after each failed status, so the sixth and last try offers
  // 1 GiB.
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(16 /* SystemHandleInformation */, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    buffer.resize(buffer.size() * 4);
  }
  // The table begins with the entry count in a ULONG, and the entries start at pointer-size
  // alignment, hence the ULONG_PTR offset.
  const ULONG entries = *reinterpret_cast<ULONG*>(buffer.data());
  const auto* entry = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
  // Entries hold the process id as a USHORT, so the id is narrowed the same way before comparing.
  const USHORT pid = static_cast<USHORT>(GetProcessId(process));
  for (ULONG i = 0; i < entries; ++i) count += entry[i].processId == pid ? 1 : 0;
  return count;
}

Usage UsageOf(HANDLE process) {
  Usage u;
  u.handles = CountHandles(process);
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  // The commit charge: Wine reports it as PagefileUsage and leaves PrivateUsage at 0.
  u.privateBytes = std::max(counters.PrivateUsage, counters.PagefileUsage);
  return u;
}

// One broker serving many mixed requests: its handle count and private bytes after the run are
// where they were after the first 1,000 requests. VANTREL_SOAK_REQUESTS sets the count
// (scripts/soak runs 100,000; the test run a short version).
TEST_F(BrokerSession, ManyMixedRequestsLeakNothing) {
  const char* env = std::getenv("VANTREL_SOAK_REQUESTS");
  // Defaults to 3000; the minimum of 2000 leaves at least 1,000 requests after the baseline for
  // growth to show.
  const int total = env ? std::atoi(env) : 3000;
  ASSERT_GE(total, 2000);
  StartThroughSdk();
  // Only query and VM-read rights are needed for the handle and memory counters.
  UniqueHandle process{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                   peer.client().broker_process_id())};
  ASSERT_TRUE(process.valid());
  // The pipe name tags the key and the file so separate sessions use separate ones.
  const std::u16string tag = FromWide(pipeName);
  const std::u16string file = VendorFolder() + u"\\soak-" + tag;
  const std::u16string key = u"Software\\Vantrel\\Soak-" + tag;

  Usage baseline;
  for (int i = 0; i < total; ++i) {
    std::optional<peer::BrokerReply> r;
    // The ten kinds cycle in order, so 3000 requests play each 300 times; case 1 writes a new
    // value every time, and case 7 asks outside the vendor key so the refusal path runs too.
    switch (i % 10) {
      case 0:
        r = Ask(RequestKind::Ping);
        break;
      case 1:
        r = Ask(RequestKind::SetString, RegistryHive::CurrentUser, key, u"v",
                u"value " + FromWide(std::to_wstring(i).c_str(), std::to_wstring(i).size()));
        break;
      case 2:
        r = Ask(RequestKind::GetString, RegistryHive::CurrentUser, key, u"v");
        break;
      case 3:
        r = Ask(RequestKind::ListValues, RegistryHive::CurrentUser, key);
        break;
      case 4:
        r = Ask(RequestKind::GetDword, RegistryHive::CurrentUser, key, u"missing");
        break;
      case 5:
        r = Ask(RequestKind::WriteAppFile, RegistryHive::CurrentUser, file, u"",
                u"00112233445566778899aabbccddeeff");
        break;
      case 6:
        r = Ask(RequestKind::ReadAppFile, RegistryHive::CurrentUser, file);
        break;
      case 7:
        r = Ask(RequestKind::GetString, RegistryHive::CurrentUser, u"Software\\Other", u"x");
        break;  // refused and logged
      case 8:
        r = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, u"77");
        break;
      default:
        r = Ask(RequestKind::HasKey, RegistryHive::CurrentUser, key);
        break;
    }
    ASSERT_TRUE(r) << "request " << i;
    // Taken after the 1,000th request, so one-time allocations made on the first use of each path
    // are already in the baseline.
    if (i + 1 == 1000) baseline = UsageOf(process.get());
  }
  const Usage end = UsageOf(process.get());
  RecordProperty("handles_after_1000", static_cast<int>(baseline.handles));
  RecordProperty("handles_at_end", static_cast<int>(end.handles));
  RecordProperty("private_kib_after_1000", static_cast<int>(baseline.privateBytes / 1024));
  RecordProperty("private_kib_at_end", static_cast<int>(end.privateBytes / 1024));
  std::printf("requests %d: handles %lu -> %lu, private bytes %llu KiB -> %llu KiB\n", total,
              baseline.handles, end.handles,
              static_cast<unsigned long long>(baseline.privateBytes / 1024),
              static_cast<unsigned long long>(end.privateBytes / 1024));
  EXPECT_GT(baseline.handles, 0u) << "the handle count could not be read";
  EXPECT_GT(baseline.privateBytes, 0u) << "the private bytes could not be read";
  // Two handles and 512 KiB of growth are tolerated as noise.
  EXPECT_LE(end.handles, baseline.handles + 2) << "handle count grew";
  EXPECT_LE(end.privateBytes, baseline.privateBytes + 512 * 1024) << "private bytes grew";
  // Cleanup goes through the broker itself; its replies are not checked.
  Ask(RequestKind::RemoveTree, RegistryHive::CurrentUser, key);
  Ask(RequestKind::RemoveAppFile, RegistryHive::CurrentUser, file);
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

}  // namespace

}  // namespace vantrel
