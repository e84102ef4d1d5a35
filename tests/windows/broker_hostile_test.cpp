/*
 * Runs a live broker through the fixture's connected peer and sends it requests a misbehaving
 * plug-in could send: a registry copy whose destination lies inside its source under another
 * letter case, file-copy paths built from tens of thousands of letters or separators, and registry
 * reads whose replies would pass 64 MiB. Each test works under a registry key named after the
 * test's pipe name, which SetUp fixes before the broker starts and TearDown deletes. Each test
 * checks the status in each reply and ends with ExpectStillServing, which shows that the broker
 * still answers and exits with code 0.
 */
#include <string>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/registry/registry_operations.h"
#include "broker/registry/unique_reg_key.h"
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// The hive numbers that the registry operations take.
constexpr int32_t HKCU = ToWire(RegistryHive::CurrentUser);

// Requests a compromised plug-in may send: each gets its documented status, and the broker
// serves on.
class BrokerHostile : public BrokerSession {
 protected:
  // The key's name includes the pipe name that BrokerSession gives this test, so registry data
  // from one test cannot meet that of another test.
  void SetUp() override {
    key = u"Software\\Vantrel\\Hostile-" + FromWide(pipeName);
    StartAndConnect();
  }
  // Return values are ignored, so teardown does not fail when a test stopped before it created the
  // key.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(key));
  }
  // Must be called last in a test: it pings, then closes the peer, so no request can follow. The
  // broker must still answer pong and must exit with code 0 within 30 seconds once its peer is
  // gone.
  void ExpectStillServing() {
    const auto pong = peer::Request(peer, RequestKind::Ping);
    ASSERT_TRUE(pong) << "the broker no longer answers";
    EXPECT_EQ(pong->reply, u"pong");
    peer.Close();
    EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
  }
  std::u16string key;
};

// U+00C4 and U+00E4 are the upper and lower case of the same letter outside ASCII. The destination
// spelled with the lower-case letter is still below the source, so the copy must be answered like
// a failed copy and leave no x subkey under the source.
TEST_F(BrokerHostile, CopyTreeIntoItsOwnSubtreeSpelledWithAnotherNonAsciiCase) {
  // One value gives the source key content that a copy would carry.
  ASSERT_TRUE(WriteStringValue(HKCU, key + u"\\\u00C4", u"v", u"x"));
  const auto reply = peer::Request(peer, RequestKind::CopyTree, RegistryHive::CurrentUser,
                                   key + u"\\\u00C4", key + u"\\\u00E4\\x");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::NotFound) << "answered as a failed copy";
  EXPECT_FALSE(KeyExists(HKCU, key + u"\\\u00C4\\x")) << "nothing was copied into the source";
  ExpectStillServing();
}

// Each row pairs a crafted path with the status the path checks must give. Runs of separators
// collapse, so a run of 5,000 backslashes after the temp folder still counts as inside it and
// fails only because the file is missing. A path made of separators alone, or a relative path, is
// Denied.
TEST_F(BrokerHostile, LongAndSeparatorHeavyCopyPathsGetTheirStatus) {
  const std::u16string temp = CopyTempFolder();
  // The pipe name makes the source name unique to this run, so NotFound cannot come from a file
  // left by another test.
  const std::u16string missing = u"C:\\missing-" + FromWide(pipeName) + u".jpg";
  const std::u16string letters(70000, u'a');
  const std::u16string slashes(5000, u'\\');
  struct Row {
    RequestKind kind;
    std::u16string source, destination;
    BrokerStatus status;
    const char* why;
  } rows[] = {
      {RequestKind::CopyFileIn, missing, letters + u"\\\\", BrokerStatus::Denied,
       "a relative destination of 70,000 letters"},
      {RequestKind::CopyFileIn, u".." + slashes, u"C:" + slashes, BrokerStatus::Denied,
       "separators only: not a drive path"},
      {RequestKind::CopyFileIn, u"C:" + slashes + u"a.jpg", u"C:" + slashes + u"a.jpg",
       BrokerStatus::Denied, "collapses to C:\\a.jpg, outside the exchange folder"},
      {RequestKind::CopyFileIn, missing, temp + u"\\" + std::u16string(5000, u'b') + u"\\a.jpg",
       BrokerStatus::NotFound, "allowed, but its source is missing"},
      {RequestKind::ExportFile, letters + u"\\\\", u"C:\\out.png", BrokerStatus::Denied,
       "a relative source of 70,000 letters"},
      {RequestKind::ExportFile, temp + slashes + u"gone.png", u"C:\\out.png",
       BrokerStatus::NotFound, "collapses into the exchange folder; nothing there"},
      {RequestKind::ExportFile, u"C:" + slashes, u"C:" + slashes, BrokerStatus::Denied,
       "separators only"},
  };
  // Each request waits up to 60,000 ms. A missing reply stops the test, while a wrong status fails
  // only that row and names it through why.
  for (const Row& r : rows) {
    const auto reply =
        peer::Request(peer, r.kind, RegistryHive::CurrentUser, r.source, r.destination, u"", 60000);
    ASSERT_TRUE(reply) << r.why;
    EXPECT_EQ(reply->status, r.status) << r.why;
  }
  ExpectStillServing();
}

// Either read would need a reply above the 64 MiB message limit. The broker must answer Failed
// with an empty reply rather than send such a message, and must keep serving afterwards.
TEST_F(BrokerHostile, RepliesBeyondTheMessageLimitAreAnsweredAsFailed) {
  {
    // 68 MiB of text in one value, and nine values of 8 MiB: either reply would pass 64 MiB.
    UniqueRegKey k;
    ASSERT_EQ(CreateKey(HKCU, key, KEY_WRITE, k), ERROR_SUCCESS);
    // 34 << 20 UTF-16 units of 2 bytes each make 68 MiB, stored as one REG_SZ with its terminator
    // included in the byte count.
    const std::u16string huge(34u << 20, u'h');
    ASSERT_EQ(
        RegSetValueExW(k.get(), L"huge", 0, REG_SZ, reinterpret_cast<const BYTE*>(huge.c_str()),
                       static_cast<DWORD>((huge.size() + 1) * 2)),
        ERROR_SUCCESS);
    UniqueRegKey many;
    ASSERT_EQ(CreateKey(HKCU, key + u"\\many", KEY_WRITE, many), ERROR_SUCCESS);
    const std::u16string eight(4u << 20, u'e');
    // The loop raises the second character of the name from '0' to '8', giving nine values. Each
    // holds 4 << 20 units, which is 8 MiB, so the listing would come to 72 MiB.
    for (wchar_t name[] = L"v0"; name[1] <= L'8'; ++name[1]) {
      ASSERT_EQ(
          RegSetValueExW(many.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(eight.c_str()),
                         static_cast<DWORD>((eight.size() + 1) * 2)),
          ERROR_SUCCESS);
    }
  }
  // These requests use two-minute timeouts because the broker has to read these very large values
  // before it can answer.
  const auto one = peer::Request(peer, RequestKind::GetString, RegistryHive::CurrentUser, key,
                                 u"huge", u"", 120000);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, BrokerStatus::Failed);
  // The reply is empty, so nothing of the value was sent back in part.
  EXPECT_TRUE(one->reply.empty());
  const auto list = peer::Request(peer, RequestKind::ListValues, RegistryHive::CurrentUser,
                                  key + u"\\many", u"", u"", 120000);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, BrokerStatus::Failed);
  EXPECT_TRUE(list->reply.empty());
  ExpectStillServing();
}

}  // namespace

}  // namespace vantrel
