/*
 * Tests the pipe transport in its message-pumping form against pipes built with the broker's
 * parameters. Server-side tests hand a freshly created pipe to Connect; client-side ones open the
 * pipe and Attach the handle. The far end is either a plain handle or a second transport on
 * another thread. ImportPatch swaps an entry in this program's own import table, so one test can
 * record the wake mask the transport passes to MsgWaitForMultipleObjects and check that window
 * messages are dispatched while a read waits.
 */
#include "broker/ipc/pipe_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/windows/pipe_test_support.h"

namespace vantrel {

namespace {

// Points one import of this test program at a replacement while the object lives, so a test
// can see the arguments the statically linked transport passes to the system.
class ImportPatch {
  using Address = decltype(IMAGE_THUNK_DATA{}.u1.Function);  // pointer-sized in either build

 public:
  // Walks from the executable's DOS header to its NT headers and then to the import directory, all
  // as offsets from the module base.
  ImportPatch(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends at an entry whose Name is 0.
    auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; d->Name != 0; ++d) {
      // DLL names are compared case-insensitively, while function names below must match exactly.
      if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
      // OriginalFirstThunk lists the imported names and FirstThunk holds the addresses calls go
      // through. They are walked in step, so the same index refers to the same import in both.
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        // Imports by ordinal carry no name to compare, so they are skipped.
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
        // Only the first match is patched. If none is found, slot_ stays null and active() reports
        // false, so a test can stop instead of passing without a patch.
        slot_ = &slots->u1.Function;
        original_ = *slot_;
        Write(reinterpret_cast<Address>(replacement));
        return;
      }
    }
  }
  // Restoring on destruction puts the real address back even when a test leaves early through a
  // failed ASSERT.
  ~ImportPatch() {
    if (slot_) Write(original_);
  }
  bool active() const { return slot_ != nullptr; }
  void* original() const { return reinterpret_cast<void*>(original_); }

 private:
  void Write(Address value) {
    DWORD old = 0;
    // The import slot is made writable just for the single store, then given back its previous
    // protection.
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  Address* slot_ = nullptr;
  Address original_ = 0;
};

using MsgWaitFunction = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
// Set from the patch before the transport runs. The recording replacement forwards every call
// here, so the transport's wait still works.
MsgWaitFunction realMsgWait = nullptr;
std::vector<DWORD> wakeMasksSeen;  // touched by the test's own thread only
int timerTicks = 0;

DWORD WINAPI RecordingMsgWait(DWORD count, const HANDLE* handles, BOOL all, DWORD ms, DWORD mask) {
  wakeMasksSeen.push_back(mask);
  return realMsgWait(count, handles, all, ms, mask);
}

// Counts dispatched ticks; a nonzero count shows the transport's wait dispatched messages on the
// test thread.
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++timerTicks; }

TEST(PipeTransport, ClientConnectingBeforeConnectIsAccepted) {
  const std::wstring path = UniquePipePath(L"early");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  UniqueFileHandle client = OpenPipeClient(path);
  ASSERT_TRUE(client.valid());
  PipeTransportWithMessagePump transport;
  EXPECT_TRUE(transport.Connect(UniqueFileHandle(server), true)) << "ERROR_PIPE_CONNECTED counts as connected";
}

TEST(PipeTransport, LargeWriteArrivesInReadsOfAtMost4096Bytes) {
  const std::wstring path = UniquePipePath(L"large");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> sent(10000);
  // Byte i is i*7 truncated to 8 bits, for example byte 37 is 259 mod 256 = 3, so dropped or
  // misordered chunks show up in the final comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);

  std::thread peer([&] {
    // Waits until the server's single instance is available before opening it.
    WaitNamedPipeW(path.c_str(), 5000);
    PipeTransportWithMessagePump client;
    // The handle is opened for overlapped use before it is given to Attach.
    ASSERT_TRUE(client.Attach(OpenPipeClient(path, FILE_FLAG_OVERLAPPED)));
    EXPECT_TRUE(client.Write(sent.data(), sent.size()));
    EXPECT_TRUE(client.Write(sent.data(), 0)) << "a zero-byte write succeeds at once";
    // Keep the end open until the server has read everything.
    size_t n = 0;
    EXPECT_EQ(client.Read(n), nullptr) << "server closes without writing";
  });

  PipeTransportWithMessagePump transport;
  ASSERT_TRUE(transport.Connect(UniqueFileHandle(server), true));
  std::vector<uint8_t> received;
  // 10000 bytes in reads of at most 4096 take at least three reads, for example 4096, 4096 and
  // 1808.
  while (received.size() < sent.size()) {
    size_t count = 0;
    const uint8_t* bytes = transport.Read(count);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, 4096u);
    received.insert(received.end(), bytes, bytes + count);
  }
  EXPECT_EQ(received, sent);
  // Closing the server end makes the peer's pending Read return null, so the peer thread can
  // finish before join.
  transport.Close();
  transport.Close();  // twice does nothing
  peer.join();
}

TEST(PipeTransport, OperationsWithoutAHandleFailAtOnce) {
  PipeTransportWithMessagePump transport;
  size_t count = 1;
  EXPECT_EQ(transport.Read(count), nullptr);
  // Even this failing Read sets count to 4096, unlike a read on a closed pipe, which leaves 0.
  EXPECT_EQ(count, 4096u);
  const uint8_t byte = 1;
  EXPECT_FALSE(transport.Write(&byte, 1));
  EXPECT_FALSE(transport.Connect(UniqueFileHandle(), true));
  EXPECT_FALSE(transport.Attach(UniqueFileHandle()));
  transport.Close();
}

TEST(PipeTransport, ReadFailsWhenThePeerCloses) {
  const std::wstring path = UniquePipePath(L"closed");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  UniqueFileHandle client = OpenPipeClient(path);
  PipeTransportWithMessagePump transport;
  ASSERT_TRUE(transport.Connect(UniqueFileHandle(server), true));
  // Closing the only client makes the server's next read fail.
  client.reset();
  size_t count = 1;
  EXPECT_EQ(transport.Read(count), nullptr);
  EXPECT_EQ(count, 0u);
}

// A pumping transport wakes for every kind of queued input, touch and pointer input included
// (0x1CFF; the Windows 7 headers' QS_ALLINPUT is 0x4FF), and dispatches what it finds while the
// read is pending: here a thread timer, whose callback only runs when DispatchMessageW does.
TEST(PipeTransport, PumpingWaitsWakeForAllInputAndDispatchWhileTheReadIsPending) {
  // The patch is installed before the transport's first call, so every wait it makes is recorded.
  ImportPatch patch("user32.dll", "MsgWaitForMultipleObjects",
                    reinterpret_cast<void*>(&RecordingMsgWait));
  // Without a direct import of the function in this program, the mask cannot be observed.
  ASSERT_TRUE(patch.active()) << "the transport's wait is not imported by this program";
  realMsgWait = reinterpret_cast<MsgWaitFunction>(patch.original());
  wakeMasksSeen.clear();
  timerTicks = 0;

  const std::wstring path = UniquePipePath(L"pump");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread peer([&] {
    WaitNamedPipeW(path.c_str(), 5000);
    UniqueFileHandle client = OpenPipeClient(path);
    Sleep(400);  // long enough for several timer ticks while the server's read waits
    const char byte = 'x';
    DWORD written = 0;
    WriteFile(client.get(), &byte, 1, &written, nullptr);
    char until = 0;
    ReadFile(client.get(), &until, 1, &written, nullptr);  // returns when the server closes
  });

  PipeTransportWithMessagePump transport;
  transport.set_pump_messages(true);
  // A thread timer with no window and a 20 ms period, created on the thread that will block in
  // Read, so its ticks are queued to that thread.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
  const bool connected = transport.Connect(UniqueFileHandle(server), true);
  size_t count = 0;
  // Read runs only after a successful Connect. The ASSERTs come after cleanup.
  const uint8_t* bytes = connected ? transport.Read(count) : nullptr;
  // The timer is killed, the transport closed and the peer joined before any ASSERT. An early
  // return would otherwise leave the thread joinable, and std::thread's destructor would end the
  // program. Close also releases the peer's final ReadFile.
  KillTimer(nullptr, timer);
  transport.Close();
  peer.join();

  ASSERT_TRUE(connected);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bytes[0], 'x');
  ASSERT_FALSE(wakeMasksSeen.empty()) << "the read never waited with message dispatching";
  // Every recorded wait is checked, not only the first.
  for (const DWORD mask : wakeMasksSeen) EXPECT_EQ(mask, 0x1CFFu);
  EXPECT_GT(timerTicks, 0) << "no window message was dispatched during the wait";
}

}  // namespace

}  // namespace vantrel
