/*
 * Starts the broker from command lines built by hand and from the fixture, and checks how each run
 * ends. Malformed switches give exit code 1 and create no pipe. A second broker on a pipe name
 * already in use also exits with 1. A peer that closes, a malformed first message, or the served
 * process ending while a peer is connected all give exit code 0. If the served process ends before
 * any peer has connected, the broker exits with 1.
 */
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// In each row's tail, NAME is replaced by a fresh pipe name. The broker must then exit with 1, and
// PipeExists must find no pipe by that name, so each line is refused before the broker listens.
TEST(BrokerCommandLine, MalformedCommandLinesExitWithOneAndCreateNoPipe) {
  const std::wstring program = L"\"" + BrokerPath() + L"\"";
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  struct Row {
    std::wstring tail;
    const char* why;
  } rows[] = {
      {L" --proc=" + pid + L" --ipc=NAME", "switches in the wrong order"},
      {L" --ipc=NAME", "no --proc"},
      {L" --ipc=NAME --proc=abc", "letters read as process 0"},
      {L" --IPC=NAME --proc=" + pid, "switches are case-sensitive"},
  };
  for (const Row& row : rows) {
    const std::wstring name = peer::FreshPipeName();
    std::wstring tail = row.tail;
    // find relies on each tail containing NAME, which each row above does.
    tail.replace(tail.find(L"NAME"), 4, name);
    peer::BrokerProcess broker;
    ASSERT_TRUE(broker.Start(BrokerPath(), program + tail));
    EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(1)) << row.why;
    EXPECT_FALSE(PipeExists(name)) << row.why;
  }
  // No program path, so no space before the switch.
  const std::wstring name = peer::FreshPipeName();
  peer::BrokerProcess broker;
  // The line starts directly with the switches, and the broker must still exit with 1 and leave no
  // pipe.
  ASSERT_TRUE(broker.Start(BrokerPath(), L"--ipc=" + name + L" --proc=" + pid));
  EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(1));
  EXPECT_FALSE(PipeExists(name));
}

// Reading the process id stops at the first non-digit, so the trailing xyz is ignored. The broker
// then watches this process, serves a ping, and exits with 0.
TEST_F(BrokerSession, DigitsFollowedByLettersAreReadAsTheDigits) {
  ASSERT_TRUE(broker.Start(BrokerPath(), L"\"" + BrokerPath() + L"\" --ipc=" + pipeName +
                                             L" --proc=" + std::to_wstring(GetCurrentProcessId()) +
                                             L"xyz"));
  ASSERT_TRUE(peer.Connect(pipeName, 15000));
  const auto reply = Ask(RequestKind::Ping);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply, u"pong");
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

// The first broker already holds the pipe name, so the second one exits with 1. The ping that
// follows shows that the first broker was not disturbed.
TEST_F(BrokerSession, SecondBrokerOnAPipeNameInUseExitsWithOne) {
  StartAndConnect();
  peer::BrokerProcess second;
  ASSERT_TRUE(second.Start(BrokerPath(), pipeName, GetCurrentProcessId()));
  EXPECT_EQ(second.WaitForExit(15000), std::optional<DWORD>(1));
  ASSERT_TRUE(Ask(RequestKind::Ping)) << "the first broker still serves";
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

TEST_F(BrokerSession, PeerThatConnectsAndClosesEndsTheBrokerWithZero) {
  StartAndConnect();
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

// Overwriting the first byte of an encoded ping leaves a message the broker cannot parse. No reply
// comes within one second, and the session ends with exit code 0.
TEST_F(BrokerSession, MalformedFirstMessageGetsNoReplyAndExitZero) {
  StartAndConnect();
  peer::Bytes bad = peer::EncodeMessage(
      MessageId::BrokerRequest,
      peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u""));
  bad[0] = 'X';
  ASSERT_TRUE(peer.SendRaw(bad));
  EXPECT_FALSE(peer.Receive(1000)) << "no reply to a malformed message";
  EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(0));
}

// The peer stays connected while the watched process is terminated. The broker must notice that
// the process ended and exit with 0 within 15 seconds on its own.
TEST_F(BrokerSession, ServedProcessEndingWhileServingGivesExitZero) {
  ServedProcess served;
  ASSERT_NE(served.id(), 0u);
  StartAndConnect(served.id());
  ASSERT_TRUE(Ask(RequestKind::Ping));
  served.End();
  EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(0));
}

TEST_F(BrokerSession, ServedProcessEndingBeforeAnyPeerConnectsGivesExitOne) {
  ServedProcess served;
  ASSERT_NE(served.id(), 0u);
  StartBroker(served.id());
  // Wait until the broker listens, without connecting to it.
  const std::wstring path = L"\\\\.\\pipe\\" + pipeName;
  // Polls up to 500 times, waiting up to 10 ms in WaitNamedPipeW and then sleeping 10 ms, so about
  // 10 seconds at most. Connecting to the pipe instead would change the case under test.
  for (int i = 0; i < 500 && !WaitNamedPipeW(path.c_str(), 10); ++i) Sleep(10);
  served.End();
  EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(1))
      << "an orphaned broker would wait for ever";
}

}  // namespace

}  // namespace vantrel
