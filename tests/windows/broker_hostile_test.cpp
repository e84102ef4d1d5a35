#include <string>
#include <vector>

#include "broker/registry/registry_operations.h"
#include "broker/registry/unique_reg_key.h"
#include "tests/windows/broker_fixture.h"

namespace {

// Requests a compromised plug-in may send: each gets its documented status, and the broker
// serves on.
class BrokerHostile : public BrokerSession {
 protected:
  void SetUp() override {
    key = u"Software\\Vantrel\\Hostile-" + FromWide(pipeName);
    StartAndConnect();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(key));
  }
  void ExpectStillServing() {
    const auto pong = peer::Request(peer, 11);
    ASSERT_TRUE(pong) << "the broker no longer answers";
    EXPECT_EQ(pong->reply, u"pong");
    peer.Close();
    EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
  }
  std::u16string key;
};

TEST_F(BrokerHostile, CopyTreeIntoItsOwnSubtreeSpelledWithAnotherNonAsciiCase) {
  ASSERT_TRUE(WriteStringValue(0, key + u"\\\u00C4", u"v", u"x"));
  const auto reply = peer::Request(peer, 20, 0, key + u"\\\u00C4", key + u"\\\u00E4\\x");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 1) << "answered as a failed copy";
  EXPECT_FALSE(KeyExists(0, key + u"\\\u00C4\\x")) << "nothing was copied into the source";
  ExpectStillServing();
}

TEST_F(BrokerHostile, LongAndSeparatorHeavyCopyPathsGetTheirStatus) {
  const std::u16string temp = CopyTempFolder();
  const std::u16string missing = u"C:\\missing-" + FromWide(pipeName) + u".jpg";
  const std::u16string letters(70000, u'a');
  const std::u16string slashes(5000, u'\\');
  struct Row {
    int32_t kind;
    std::u16string source, destination;
    int32_t status;
    const char* why;
  } rows[] = {
      {21, missing, letters + u"\\\\", 2, "a relative destination of 70,000 letters"},
      {21, u".." + slashes, u"C:" + slashes, 2, "separators only: not a drive path"},
      {21, u"C:" + slashes + u"a.jpg", u"C:" + slashes + u"a.jpg", 2,
       "collapses to C:\\a.jpg, outside the exchange folder"},
      {21, missing, temp + u"\\" + std::u16string(5000, u'b') + u"\\a.jpg", 1,
       "allowed, but its source is missing"},
      {22, letters + u"\\\\", u"C:\\out.png", 2, "a relative source of 70,000 letters"},
      {22, temp + slashes + u"gone.png", u"C:\\out.png", 1,
       "collapses into the exchange folder; nothing there"},
      {22, u"C:" + slashes, u"C:" + slashes, 2, "separators only"},
  };
  for (const Row& r : rows) {
    const auto reply = peer::Request(peer, r.kind, 0, r.source, r.destination, u"", 60000);
    ASSERT_TRUE(reply) << r.why;
    EXPECT_EQ(reply->status, r.status) << r.why;
  }
  ExpectStillServing();
}

TEST_F(BrokerHostile, RepliesBeyondTheMessageLimitAreAnsweredAsFailed) {
  {
    // 68 MiB of text in one value, and nine values of 8 MiB: either reply would pass 64 MiB.
    UniqueRegKey k;
    ASSERT_EQ(CreateKey(0, key, KEY_WRITE, k), ERROR_SUCCESS);
    const std::u16string huge(34u << 20, u'h');
    ASSERT_EQ(
        RegSetValueExW(k.get(), L"huge", 0, REG_SZ, reinterpret_cast<const BYTE*>(huge.c_str()),
                       static_cast<DWORD>((huge.size() + 1) * 2)),
        ERROR_SUCCESS);
    UniqueRegKey many;
    ASSERT_EQ(CreateKey(0, key + u"\\many", KEY_WRITE, many), ERROR_SUCCESS);
    const std::u16string eight(4u << 20, u'e');
    for (wchar_t name[] = L"v0"; name[1] <= L'8'; ++name[1]) {
      ASSERT_EQ(
          RegSetValueExW(many.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(eight.c_str()),
                         static_cast<DWORD>((eight.size() + 1) * 2)),
          ERROR_SUCCESS);
    }
  }
  const auto one = peer::Request(peer, 1, 0, key, u"huge", u"", 120000);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 3);
  EXPECT_TRUE(one->reply.empty());
  const auto list = peer::Request(peer, 10, 0, key + u"\\many", u"", u"", 120000);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 3);
  EXPECT_TRUE(list->reply.empty());
  ExpectStillServing();
}

}  // namespace
