// The plug-in SDK against the real broker, started the way the SDK starts it, and against
// stand-in servers that misbehave.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "peer/local_http_server.h"
#include "peer/peer_client.h"
#include "tests/windows/pipe_test_support.h"
#include "vantrel/broker_client.h"
#include "vantrel/broker_client.hpp"

namespace vantrel {

namespace {

using vantrel::Hive;
using vantrel::Status;

// Looks for the broker next to the running test program and gives the path in the UTF-16 form the
// SDK takes.
std::u16string BrokerPath16() { return FromWide(peer::ProgramFolder() + L"VantrelBroker.exe"); }

// Each test gets a running broker plus a registry key and file name unique to this process and
// moment, so parallel or repeated runs do not collide.
class SdkClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and tick count joined by a dash: pid 4120 at tick 987654 gives "4120-987654",
    // used in both the key and the file name.
    tag = FromWide(std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()));
    key = u"Software\\Vantrel\\Sdk-" + tag;
    vendor = RoamingAppDataFolder() + u"\\vantrel";
    // The result is not checked, so the folder already existing from an earlier run is fine.
    CreateDirectoryW(WidePtr(vendor), nullptr);
    file = vendor + u"\\sdk-" + tag + u".bin";
    // An ASSERT in SetUp keeps the test body from running when the broker cannot be started within
    // 15000 ms.
    ASSERT_EQ(client.Start(BrokerPath16(), 15000), Status::Success);
  }
  // Cleanup goes straight through Win32 rather than through the client, so it still runs after a
  // test has closed the client; failures, such as the key already being removed by the test, are
  // ignored.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(key));
    DeleteFileW(WidePtr(file));
  }
  std::u16string tag, key, vendor, file;
  vantrel::BrokerClient client;
};

// Checks from outside that the broker is not being debugged, then that Close waits for it to end
// and returns its exit code, after which the client answers Disconnected without a broker.
TEST_F(SdkClient, StartsTheBrokerUndebuggedAndCloseReportsItsExitCode) {
  const uint32_t pid = client.broker_process_id();
  ASSERT_NE(pid, 0u);
  // This handle is opened before Close, so the ended process can still be queried through it
  // afterwards.
  UniqueHandle broker{OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid)};
  ASSERT_TRUE(broker.valid());
  BOOL debugged = TRUE;
  ASSERT_TRUE(CheckRemoteDebuggerPresent(broker.get(), &debugged));
  EXPECT_FALSE(debugged) << "a plug-in never debugs its broker";
  EXPECT_EQ(client.Ping(10000), Status::Success);
  EXPECT_EQ(client.Close(15000), 0) << "the broker ends with 0 once the pipe closes";
  // A zero wait: the process must already have ended by the time Close returned.
  EXPECT_EQ(WaitForSingleObject(broker.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.Ping(1000), Status::Disconnected);

  // The same question of a broker that is followed as a debuggee says yes.
  const std::wstring name = peer::FreshPipeName();
  // Control case, so the check above is known to be able to say yes: a broker started this way
  // with this process's id is reported as debugged.
  peer::BrokerProcess follower;
  ASSERT_TRUE(
      follower.Start(peer::ProgramFolder() + L"VantrelBroker.exe", name, GetCurrentProcessId()));
  UniqueHandle other{OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, follower.processId())};
  BOOL followed = FALSE;
  ASSERT_TRUE(CheckRemoteDebuggerPresent(other.get(), &followed));
  EXPECT_TRUE(followed) << "the check tells a debugged broker apart";
}

TEST_F(SdkClient, RegistryCallsDecodeTheirReplies) {
  std::u16string text;
  uint32_t dword = 7;
  uint64_t qword = 7;
  EXPECT_EQ(client.SetString(Hive::CurrentUser, key, u"S", u"two words"), Status::Success);
  EXPECT_EQ(client.GetString(Hive::CurrentUser, key, u"S", text), Status::Success);
  EXPECT_EQ(text, u"two words");
  // Covers zero, a small number and 4294967295, the largest DWORD, so truncation or sign changes
  // would show.
  for (const uint32_t value : {0u, 42u, 4294967295u}) {
    EXPECT_EQ(client.SetDword(Hive::CurrentUser, key, u"D", value), Status::Success);
    EXPECT_EQ(client.GetDword(Hive::CurrentUser, key, u"D", dword), Status::Success);
    EXPECT_EQ(dword, value);
  }
  for (const uint64_t value : {uint64_t{0}, uint64_t{1} << 40, UINT64_MAX}) {
    EXPECT_EQ(client.SetQword(Hive::CurrentUser, key, u"Q", value), Status::Success);
    EXPECT_EQ(client.GetQword(Hive::CurrentUser, key, u"Q", qword), Status::Success);
    EXPECT_EQ(qword, value);
  }
  // S holds a string, so reading it as a DWORD reports NotFound rather than converting.
  EXPECT_EQ(client.GetDword(Hive::CurrentUser, key, u"S", dword), Status::NotFound)
      << "a string is not a number";
  // A value name containing a backslash is refused as malformed.
  EXPECT_EQ(client.GetString(Hive::CurrentUser, key, u"a\\b", text), Status::BadRequest);
  // A key outside the test's own area, and any write to LocalMachine even under the test key, are
  // refused.
  EXPECT_EQ(client.GetString(Hive::CurrentUser, u"Software\\Other", u"x", text), Status::Denied);
  EXPECT_EQ(client.SetString(Hive::LocalMachine, key, u"x", u"y"), Status::Denied);

  std::vector<vantrel::NamedValue> values;
  ASSERT_EQ(client.ListValues(Hive::CurrentUser, key, values), Status::Success);
  // Three values: S, D and Q as set above.
  ASSERT_EQ(values.size(), 3u);
  for (const auto& v : values) {
    if (v.name == u"S") {
      EXPECT_EQ(v.text, u"two words");
    } else if (v.name == u"D") {
      EXPECT_EQ(v.text, u"") << "a number is listed without text";
    }
  }
  // Subkeys b and a are made here; their listing is sorted before comparing, since enumeration
  // order is not part of the check.
  EXPECT_EQ(client.SetString(Hive::CurrentUser, key + u"\\b", u"v", u""), Status::Success);
  EXPECT_EQ(client.SetString(Hive::CurrentUser, key + u"\\a", u"v", u"1"), Status::Success);
  // The leftover "stale" entry proves ListSubkeys replaces the vector's contents instead of
  // appending.
  std::vector<std::u16string> names{u"stale"};
  ASSERT_EQ(client.ListSubkeys(Hive::CurrentUser, key, names), Status::Success);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
  // The same vector is reused, so the two earlier names must be cleared for a key without subkeys.
  ASSERT_EQ(client.ListSubkeys(Hive::CurrentUser, key + u"\\a", names), Status::Success);
  EXPECT_TRUE(names.empty()) << "no subkeys: an empty list, not a list of one empty name";

  // Reading v from the copy c proves values travel with the copied tree.
  EXPECT_EQ(client.CopyTree(Hive::CurrentUser, key + u"\\a", key + u"\\c"), Status::Success);
  EXPECT_EQ(client.GetString(Hive::CurrentUser, key + u"\\c", u"v", text), Status::Success);
  EXPECT_EQ(text, u"1");
  EXPECT_EQ(client.RemoveValue(Hive::CurrentUser, key, u"S"), Status::Success);
  EXPECT_EQ(client.GetString(Hive::CurrentUser, key, u"S", text), Status::NotFound);
  // A failed read also empties the output instead of leaving the earlier "two words".
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(client.RemoveKey(Hive::CurrentUser, key + u"\\c"), Status::Success);
  EXPECT_EQ(client.HasKey(Hive::CurrentUser, key + u"\\c"), Status::NotFound);
  // The tree still holds subkeys a and b and values D and Q, and all of it goes.
  EXPECT_EQ(client.RemoveTree(Hive::CurrentUser, key), Status::Success);
  EXPECT_EQ(client.HasKey(Hive::CurrentUser, key), Status::NotFound);
}

TEST_F(SdkClient, FilesTravelAsBytes) {
  // 70000 bytes with content[i] = i*7 mod 256; since 7 is odd the pattern covers all 256 values,
  // e.g. i=37 gives 259, stored as 3.
  std::vector<uint8_t> content(70000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(client.WriteAppFile(file, content.data(), content.size()), Status::Success);
  std::vector<uint8_t> back;
  ASSERT_EQ(client.ReadAppFile(file, back), Status::Success);
  EXPECT_EQ(back, content) << "every byte value, 0x00 and 0xff included, comes back";
  // A null pointer with length 0 is an empty write, while a null pointer with length 3 is
  // rejected.
  EXPECT_EQ(client.WriteAppFile(file, nullptr, 0), Status::Success);
  ASSERT_EQ(client.ReadAppFile(file, back), Status::Success);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(client.WriteAppFile(file, nullptr, 3), Status::InvalidArgument);
  EXPECT_EQ(client.HasAppFile(file), Status::Success);
  EXPECT_EQ(client.RemoveAppFile(file), Status::Success);
  EXPECT_EQ(client.HasAppFile(file), Status::NotFound);
  EXPECT_EQ(client.ReadAppFile(file, back), Status::NotFound);
  // Paths outside the vendor folder are refused for every file operation, read, copy, export, open
  // or write.
  EXPECT_EQ(client.ReadAppFile(u"C:\\windows\\win.ini", back), Status::Denied);
  const uint8_t x = 1;
  EXPECT_EQ(client.CopyFileIn(u"C:\\a.exe", u"C:\\b.exe"), Status::Denied);
  EXPECT_EQ(client.ExportFile(u"C:\\a.png", u"C:\\b.png"), Status::Denied);
  EXPECT_EQ(client.ShellOpen(u"C:\\x.exe"), Status::Denied);
  EXPECT_EQ(client.WriteAppFile(u"C:\\x.bin", &x, 1), Status::Denied);
}

// A URL check runs in the background: Start hands out a nonzero id, Poll is repeated every 50 ms
// for at most 300 rounds (about 15 s) until the state leaves Pending, and a finished outcome is
// handed out only once.
TEST_F(SdkClient, UrlChecksArePolledToTheirOutcome) {
  LocalHttpServer server;
  struct Case {
    std::u16string url;
    vantrel::UrlCheckOutcome::State state;
    uint32_t code;
  };
  // A local port nothing listens on, expected to end in the Error state with a transport code
  // rather than an HTTP status.
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort()) + "/";
  const Case cases[] = {
      {server.Url("/ok"), vantrel::UrlCheckOutcome::State::Http, 200},
      {server.Url("/missing"), vantrel::UrlCheckOutcome::State::Http, 404},
      {std::u16string(closed.begin(), closed.end()), vantrel::UrlCheckOutcome::State::Error, 12029},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    ASSERT_EQ(client.StartUrlCheck(c.url, id), Status::Success);
    EXPECT_NE(id, 0u);
    vantrel::UrlCheckOutcome outcome;
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(client.PollUrlCheck(id, outcome), Status::Success);
      if (outcome.state != vantrel::UrlCheckOutcome::State::Pending) break;
      Sleep(50);
    }
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(client.PollUrlCheck(id, outcome), Status::NotFound) << "delivered once";
  }
  // Preset to 99 to show a refused start writes 0 back into the id.
  uint32_t id = 99;
  EXPECT_EQ(client.StartUrlCheck(u"ftp://x/", id), Status::Denied);
  EXPECT_EQ(id, 0u);
}

// The returned handle is valid in this process; GetNamedPipeInfo confirms it is the server end of
// a named pipe, and UniqueFileHandle closes it.
TEST_F(SdkClient, PluginChannelIsHandedOver) {
  vantrel::PluginChannel channel;
  ASSERT_EQ(client.OpenPluginChannel(GetCurrentProcessId(), channel), Status::Success);
  EXPECT_EQ(channel.error, 0u);
  UniqueFileHandle server{reinterpret_cast<HANDLE>(channel.handle)};
  DWORD flags = 0;
  ASSERT_TRUE(GetNamedPipeInfo(server.get(), &flags, nullptr, nullptr, nullptr));
  EXPECT_TRUE(flags & PIPE_SERVER_END);
  // 0xFFFFFFF0 matches no running process: the call fails with handle -1, and the connection stays
  // usable.
  EXPECT_EQ(client.OpenPluginChannel(0xFFFFFFF0u, channel), Status::Failed);
  EXPECT_EQ(channel.handle, -1);
  EXPECT_EQ(client.Ping(), Status::Success) << "the broker serves on";
}

// Four threads run 25 set-then-get pairs each, 100 in all, each on its own value name, so a reply
// delivered to the wrong thread shows up as a mismatch and a lower count.
TEST_F(SdkClient, OneRequestAtATimeFromManyThreads) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string name = u"T" + FromWide(std::to_wstring(t));
      for (int i = 0; i < 25; ++i) {
        std::u16string back;
        const std::u16string value = name + u"-" + FromWide(std::to_wstring(i));
        if (client.SetString(Hive::CurrentUser, key, name, value) == Status::Success &&
            client.GetString(Hive::CurrentUser, key, name, back) == Status::Success &&
            back == value) {
          ++good;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 100) << "every reply reached the thread that asked";
  EXPECT_EQ(client.Ping(), Status::Success);
}

TEST_F(SdkClient, TheCInterfaceHandsOverBlocksThatVantrelFreeReleases) {
  // The fixture's broker is closed first so the C interface starts and owns a broker of its own.
  ASSERT_EQ(client.Close(15000), 0);
  vantrel_client* c = nullptr;
  ASSERT_EQ(vantrel_start(WidePtr(BrokerPath16()), 15000, &c), VANTREL_SUCCESS);
  const std::wstring k(WidePtr(key));
  ASSERT_EQ(vantrel_set_string(c, VANTREL_HKCU, k.c_str(), L"N", L"text", 10000), VANTREL_SUCCESS);
  ASSERT_EQ(vantrel_set_dword(c, VANTREL_HKCU, k.c_str(), L"D", 5, 10000), VANTREL_SUCCESS);
  // The default value is set on the subkey sub, so k itself lists only N and D.
  ASSERT_EQ(vantrel_set_string(c, VANTREL_HKCU, (k + L"\\sub").c_str(), nullptr, L"", 10000),
            VANTREL_SUCCESS)
      << "a null name is the default value";
  vantrel_value_list* values = nullptr;
  ASSERT_EQ(vantrel_list_values(c, VANTREL_HKCU, k.c_str(), &values, 10000), VANTREL_SUCCESS);
  ASSERT_EQ(values->count, 2u);
  for (size_t i = 0; i < values->count; ++i) {
    const vantrel_value& v = values->items[i];
    // Length counts characters without the terminator, which text[1] must hold.
    EXPECT_EQ(v.name.length, 1u);
    EXPECT_EQ(v.name.text[1], L'\0');
    if (v.name.text[0] == L'N') {
      EXPECT_STREQ(v.text.text, L"text");
    } else {
      EXPECT_EQ(v.text.length, 0u) << "the number D is listed without text";
    }
  }
  vantrel_free(values);
  vantrel_list* keys = nullptr;
  ASSERT_EQ(vantrel_list_subkeys(c, VANTREL_HKCU, k.c_str(), &keys, 10000), VANTREL_SUCCESS);
  ASSERT_EQ(keys->count, 1u);
  EXPECT_STREQ(keys->items[0].text, L"sub");
  vantrel_free(keys);
  vantrel_string* reply = nullptr;
  // A raw request with the Ping kind must reply "pong".
  EXPECT_EQ(vantrel_request(c, ToWire(RequestKind::Ping), VANTREL_HKCU, nullptr, nullptr, nullptr,
                            &reply, 10000),
            VANTREL_SUCCESS);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply->text, L"pong");
  vantrel_free(reply);
  // Kind 19 is not a request kind; the call fails yet still hands back an empty string that must
  // be freed.
  EXPECT_EQ(vantrel_request(c, 19 /* no kind */, VANTREL_HKCU, k.c_str(), nullptr, nullptr, &reply,
                            10000),
            VANTREL_BAD_REQUEST);
  ASSERT_NE(reply, nullptr) << "a status other than success still hands over its empty text";
  EXPECT_EQ(reply->length, 0u);
  vantrel_free(reply);
  // Preset to a non-null marker so the test sees NotFound write nullptr into the out pointer; the
  // marker is never read or freed.
  vantrel_string* missing = reinterpret_cast<vantrel_string*>(1);
  EXPECT_EQ(vantrel_get_string(c, VANTREL_HKCU, k.c_str(), L"none", &missing, 10000),
            VANTREL_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(vantrel_get_dword(c, VANTREL_HKCU, k.c_str(), L"D", nullptr, 10000),
            VANTREL_INVALID_ARGUMENT);
  EXPECT_EQ(vantrel_ping(nullptr, 10000), VANTREL_INVALID_ARGUMENT);
  EXPECT_STREQ(vantrel_status_name(VANTREL_DENIED), "Denied");
  EXPECT_EQ(vantrel_remove_tree(c, VANTREL_HKCU, k.c_str(), 10000), VANTREL_SUCCESS);
  EXPECT_EQ(vantrel_close(c, 15000), 0);
}

// Stand-in servers: one that never answers, one that answers nonsense.
class FakeBroker {
 public:
  // Silent reads the request and never answers; Garbage answers with 64 bytes of 0xA5;
  // WrongMessage answers with a well-formed plug-in channel reply that does not match the request.
  enum class Behaviour { Silent, Garbage, WrongMessage };
  explicit FakeBroker(Behaviour behaviour) : path_(UniquePipePath(L"sdk")) {
    // A single byte-mode instance is created in the constructor, before the thread starts, so a
    // client can connect as soon as construction returns.
    pipe_.reset(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 2000, nullptr));
    thread_ = std::thread([this, behaviour] {
      // ERROR_PIPE_CONNECTED means the client connected before ConnectNamedPipe ran, which still
      // counts as connected.
      if (!ConnectNamedPipe(pipe_.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        return;
      }
      uint8_t buffer[4096];
      DWORD n = 0;
      // One read is taken as the whole request; its content is not looked at.
      ReadFile(pipe_.get(), buffer, sizeof buffer, &n, nullptr);
      peer::Bytes answer;
      if (behaviour == Behaviour::Garbage) answer.assign(64, 0xA5);
      if (behaviour == Behaviour::WrongMessage) {
        answer = peer::EncodeMessage(MessageId::GetHandleToPluginIPCChannelReply,
                                     {MakeUInt32Param(0), MakeIntPtrParam(-1)});
      }
      if (!answer.empty()) {
        WriteFile(pipe_.get(), answer.data(), static_cast<DWORD>(answer.size()), &n, nullptr);
      }
      // Keep the pipe open until the client goes.
      while (ReadFile(pipe_.get(), buffer, sizeof buffer, &n, nullptr)) {
      }
    });
  }
  // If no client ever connected, the thread is blocked in ConnectNamedPipe; a client that opens
  // and closes at once wakes it, its read loop then fails, and join can return.
  ~FakeBroker() {
    // A server still waiting for its client is released by one that comes and goes.
    OpenPipeClient(path_).reset();
    thread_.join();
  }
  // Everything after the last backslash of the pipe path, the bare name Connect takes.
  std::u16string name() const { return FromWide(path_.substr(path_.rfind(L'\\') + 1)); }

 private:
  std::wstring path_;
  UniqueFileHandle pipe_;
  std::thread thread_;
};

// Each fault must end the connection within the call's time-out and leave later calls
// Disconnected; Close returns -1 because this client did not start the process.
TEST(SdkClientFaults, NoReplyOrAnUnreadableOneClosesTheConnection) {
  struct Case {
    FakeBroker::Behaviour behaviour;
    Status expected;
  } cases[] = {
      {FakeBroker::Behaviour::Silent, Status::TimedOut},
      {FakeBroker::Behaviour::Garbage, Status::BadReply},
      {FakeBroker::Behaviour::WrongMessage, Status::BadReply},
  };
  for (const Case& c : cases) {
    FakeBroker fake(c.behaviour);
    vantrel::BrokerClient client;
    ASSERT_EQ(client.Connect(fake.name(), 10000), Status::Success);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(client.Ping(500), c.expected);
    // 5000 ms leaves slack over the 500 ms time-out while still catching a call that hangs.
    EXPECT_LT(GetTickCount64() - start, 5000u) << "the time-out bounds the call";
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.Ping(500), Status::Disconnected);
    EXPECT_EQ(client.Close(0), -1) << "a broker started elsewhere has no exit code here";
  }
}

TEST(SdkClientFaults, StartThatCannotSucceedFailsWithinItsTimeOut) {
  vantrel::BrokerClient client;
  // A missing program fails to start, and a path with a double quote is refused as an argument.
  EXPECT_EQ(client.Start(FromWide(peer::ProgramFolder() + L"no-such-broker.exe"), 5000),
            Status::StartFailed);
  EXPECT_EQ(client.Start(u"C:\\quote\"d.exe", 5000), Status::InvalidArgument);
  // A program that exits at once never opens the pipe; the wait ends with it.
  const ULONGLONG start = GetTickCount64();
  // The program ends at once without opening the pipe, so Start must give up when the process
  // exits, well before its 20000 ms time-out.
  EXPECT_EQ(client.Start(FromWide(peer::ProgramFolder() + L"shell_open_recorder.exe"), 20000),
            Status::StartFailed);
  EXPECT_LT(GetTickCount64() - start, 15000u);
  // No server behind this name, so Connect gives up after 300 ms.
  EXPECT_EQ(client.Connect(u"vantrel-nobody-listens-here", 300), Status::TimedOut);
  EXPECT_FALSE(client.connected());
}

}  // namespace

}  // namespace vantrel
