/*
 * Tests the broker's URL check requests through a live broker session and a local HTTP server. A
 * check is started with UrlCheckStart, which replies with a decimal identifier, and its outcome is
 * fetched with UrlCheckPoll, which answers "pending" until the result is ready. The Check helper
 * wraps this start-then-poll loop. The tests cover the outcome strings, identifier parsing,
 * one-time delivery, the limit of four outstanding checks, and a refused URL that logs a denial
 * but uses no identifier.
 */
#include "tests/windows/broker_fixture.h"
#include "peer/local_http_server.h"

namespace vantrel {

namespace {

class BrokerUrlCheck : public BrokerSession {
 protected:
  // Every test sends requests at once, so the broker is started and connected before each test
  // body runs.
  void SetUp() override { StartAndConnect(); }
  // Starts a check and polls until its outcome arrives.
  std::u16string Check(const std::u16string& url) {
    // The identifier from this reply is passed unchanged as the argument of every poll.
    const auto started = Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, url);
    if (!started || started->status != BrokerStatus::Success) return u"<not started>";
    // 300 polls 50 ms apart give a check about 15 seconds. The angle-bracketed results cannot be
    // confused with broker replies such as "http 200".
    for (int i = 0; i < 300; ++i) {
      const auto polled = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, started->reply);
      if (!polled || polled->status != BrokerStatus::Success) return u"<poll failed>";
      if (polled->reply != u"pending") return polled->reply;
      Sleep(50);
    }
    return u"<still pending>";
  }
  LocalHttpServer server;
};

TEST_F(BrokerUrlCheck, ReportsTheFinalStatusOrTheError) {
  // Each path on the local server yields "http " followed by the final status code.
  EXPECT_EQ(Check(server.Url("/ok")), u"http 200");
  EXPECT_EQ(Check(server.Url("/missing")), u"http 404");
  EXPECT_EQ(Check(server.Url("/auth")), u"http 401") << "no authentication is attempted";
  EXPECT_EQ(Check(server.Url("/moved")), u"http 404") << "the redirect target's status";
  const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort()) + "/";
  // A port with nothing listening yields "error " and a number instead of an HTTP status.
  EXPECT_EQ(Check(std::u16string(closed.begin(), closed.end())), u"error 12029");
  // None of these outcomes, successful or failed, writes a broker log line.
  EXPECT_TRUE(broker.Lines().empty());
}

TEST_F(BrokerUrlCheck, IdentifiersAndDeliveryOnce) {
  const auto first = Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, server.Url("/ok"));
  ASSERT_TRUE(first);
  // The first check of a fresh broker gets identifier 1.
  EXPECT_EQ(first->reply, u"1");
  std::u16string outcome = u"pending";
  for (int i = 0; i < 300 && outcome == u"pending"; ++i) {
    Sleep(20);
    // Polling "0001" reaches the check started as "1", so leading zeros are accepted.
    const auto urlCheckPoll = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, u"0001");
    ASSERT_TRUE(urlCheckPoll) << "no reply";
    outcome = urlCheckPoll->reply;
  }
  EXPECT_EQ(outcome, u"http 200");
  // After the outcome has been delivered once, the same identifier is unknown.
  const auto urlCheckPoll2 = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, u"1");
  ASSERT_TRUE(urlCheckPoll2) << "no reply";
  EXPECT_EQ(urlCheckPoll2->status, BrokerStatus::NotFound) << "delivered once";
  // A non-digit character makes the identifier malformed (BadRequest) rather than unknown
  // (NotFound).
  const auto urlCheckPoll3 = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, u"1a");
  ASSERT_TRUE(urlCheckPoll3) << "no reply";
  EXPECT_EQ(urlCheckPoll3->status, BrokerStatus::BadRequest);
}

TEST_F(BrokerUrlCheck, AtMostFourOutstanding) {
  // Four /hang checks never finish, so they fill every outstanding slot.
  for (int i = 1; i <= 4; ++i) {
    const auto started =
        Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, server.Url("/hang"));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, BrokerStatus::Success);
  }
  // The fifth start is refused even though /ok would finish quickly, because the limit counts
  // started checks.
  const auto fifth = Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, server.Url("/ok"));
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->status, BrokerStatus::Failed);
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] http check refused: too many outstanding\n");
  // The fourth check is still pending after the refusal, so the refused start did not disturb it.
  const auto urlCheckPoll = Ask(RequestKind::UrlCheckPoll, RegistryHive::CurrentUser, u"4");
  ASSERT_TRUE(urlCheckPoll) << "no reply";
  EXPECT_EQ(urlCheckPoll->reply, u"pending");
  // The broker still exits normally with checks running.
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

TEST_F(BrokerUrlCheck, RefusedAddressStartsNothing) {
  // A URL with user information is denied before any check starts.
  const auto refused =
      Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, u"http://user@127.0.0.1/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, BrokerStatus::Denied);
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] http check denied: malformed key\n");
  const auto urlCheckStart =
      Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, server.Url("/ok"));
  ASSERT_TRUE(urlCheckStart) << "no reply";
  EXPECT_EQ(urlCheckStart->reply, u"1") << "the refusal used no identifier";
}

}  // namespace

}  // namespace vantrel
