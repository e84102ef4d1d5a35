/*
 * Tests the URL-check table through a platform the test drives by hand. The fixture sends debug
 * log lines into g_lines. ManualPlatform supplies the clock and records each started worker
 * without running it, and Finish feeds a recorded check's outcome back into the table. Each test
 * calls Start and Poll and compares the status, reply text and log lines, covering identifier
 * numbering, the limit on outstanding checks, expiry after HttpCheckRetentionMs, one-time delivery
 * and identifier parsing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/urlcheck/http_check.h"

namespace vantrel {

namespace {

// The observer is a plain function, so captured lines go to this global, which SetUp clears before
// each test; Capture copies each line because the view it gets need not outlive the call.
std::vector<std::string> g_lines;
void Capture(std::string_view line) { g_lines.emplace_back(line); }

// The tick source and the worker start are the test's: workers never run on their own.
class ManualPlatform final : public HttpCheckPlatform {
 public:
  // The clock starts at 1000 and only moves when a test adds to now, which is how checks are aged.
  uint64_t TickCount() override { return now; }
  // A refused start records nothing, so the indexes in started count only the workers that did
  // start.
  bool StartWorker(const std::u16string& url, std::shared_ptr<HttpCheck> check) override {
    if (failStart) return false;
    started.push_back({url, std::move(check)});
    return true;
  }
  uint64_t now = 1000;
  bool failStart = false;
  // Finish looks up checks here by start order, which is not the same as the check identifier when
  // a start was refused.
  std::vector<std::pair<std::u16string, std::shared_ptr<HttpCheck>>> started;
};

class UrlCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetDebugLogObserver(Capture);
  }
  // Clearing the observer stops later tests from logging into this fixture's global.
  void TearDown() override { SetDebugLogObserver(nullptr); }
  std::pair<BrokerStatus, std::u16string> Start(const std::u16string& url = u"http://127.0.0.1/") {
    std::u16string reply;
    const BrokerStatus s = table.Start(url, reply);
    return {s, reply};
  }
  std::pair<BrokerStatus, std::u16string> Poll(const std::u16string& id) {
    std::u16string reply;
    const BrokerStatus s = table.Poll(id, reply);
    return {s, reply};
  }
  void Finish(size_t index, uint32_t status, uint32_t error) {
    table.RecordOutcome(*platform.started[index].second, status, error);
  }

  ManualPlatform platform;
  // Members are built in declaration order, so platform exists before table takes it.
  HttpCheckTable table{platform};
};

using S = BrokerStatus;

// The refused first start does not use up an identifier: the next successful start still gets "1".
TEST_F(UrlCheck, IdentifiersCountFromOneAndRefusalsUseNone) {
  platform.failStart = true;
  EXPECT_EQ(Start().first, S::Failed);
  EXPECT_TRUE(g_lines.empty()) << "a worker that cannot start is not logged";
  platform.failStart = false;
  EXPECT_EQ(Start(), std::make_pair(S::Success, std::u16string(u"1")));
  EXPECT_EQ(Start(), std::make_pair(S::Success, std::u16string(u"2")));
  EXPECT_EQ(platform.started.size(), 2u);
  EXPECT_EQ(platform.started[0].first, u"http://127.0.0.1/") << "the worker gets the URL as given";
}

// Four running checks fill the table. Aging the clock by ten retention periods frees nothing,
// because only finished checks expire.
TEST_F(UrlCheck, FifthStartWhileFourRunIsRefused) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Start().first, S::Success);
  g_lines.clear();
  EXPECT_EQ(Start(), std::make_pair(S::Failed, std::u16string()));
  EXPECT_EQ(g_lines,
            std::vector<std::string>{"[VantrelBroker] http check refused: too many outstanding\n"});
  platform.now += 10 * HttpCheckRetentionMs;
  EXPECT_EQ(Start().first, S::Failed) << "running checks are never purged";
}

// Check 1 finishes at tick 1000, and the purge runs inside Start. The new check gets "5", so
// identifiers are not reused after a purge.
TEST_F(UrlCheck, FinishedChecksExpireStrictlyAfterTheRetention) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Start().first, S::Success);
  Finish(0, 200, 0);
  platform.now += HttpCheckRetentionMs;  // exactly 120000 ms old: stays
  EXPECT_EQ(Start().first, S::Failed);
  platform.now += 1;  // 120001 ms: purged by this start
  EXPECT_EQ(Start(), std::make_pair(S::Success, std::u16string(u"5")));
  EXPECT_EQ(Poll(u"1").first, S::NotFound);
}

// "0001" reaches check 1 because leading zeros are parsed away, and a pending poll leaves the
// check in place. Check 2 has status 200 and error 12029, and it reports the error.
TEST_F(UrlCheck, PollDeliversOnceAndErrorsWinOverStatuses) {
  ASSERT_EQ(Start().first, S::Success);
  ASSERT_EQ(Start().first, S::Success);
  EXPECT_EQ(Poll(u"0001"), std::make_pair(S::Success, std::u16string(u"pending")));
  EXPECT_EQ(Poll(u"1"), std::make_pair(S::Success, std::u16string(u"pending"))) << "stays";
  Finish(0, 404, 0);
  Finish(1, 200, 12029);
  EXPECT_EQ(Poll(u"1"), std::make_pair(S::Success, std::u16string(u"http 404")));
  EXPECT_EQ(Poll(u"1"), std::make_pair(S::NotFound, std::u16string()));
  EXPECT_EQ(Poll(u"2"), std::make_pair(S::Success, std::u16string(u"error 12029")));
  EXPECT_EQ(table.SizeForTest(), 0u) << "delivered checks free their slots";
}

// id starts at 77 so that a successful parse is seen to write it. Ten digits that overflow give
// 0xFFFFFFFF, while eleven digits, signs, spaces, letters and empty text are refused.
TEST_F(UrlCheck, IdentifierTexts) {
  struct Row {
    std::u16string text;
    bool ok;
    uint32_t id;
  } rows[] = {{u"0012", true, 12},          {u"", false, 0},       {u"12345678901", false, 0},
              {u"9999999999", true, 0xFFFFFFFFu}, {u"-1", false, 0}, {u" 1", false, 0},
              {u"1a", false, 0},            {u"0", true, 0},       {u"4294967295", true, 0xFFFFFFFFu}};
  for (const Row& r : rows) {
    uint32_t id = 77;
    // The text's size marks the failing row, since a u16string cannot be streamed into the failure
    // message as it is.
    EXPECT_EQ(ParseHttpCheckId(r.text, id), r.ok) << r.text.size();
    if (r.ok) {
      EXPECT_EQ(id, r.id);
    }
  }
  // Text that does not parse gives BadRequest, and a well-formed identifier with no check gives
  // NotFound.
  EXPECT_EQ(Poll(u"1a").first, S::BadRequest);
  EXPECT_EQ(Poll(u"7").first, S::NotFound);
}

}  // namespace

}  // namespace vantrel
