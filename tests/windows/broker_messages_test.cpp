/*
 * Sends hand-built messages to a connected broker and checks both the replies and the broker's
 * debug-output lines, which broker.Lines() collects and WaitForLines waits for. A ping ignores a
 * hive number that has no name and any arguments. A wrong argument count or tag is logged once and
 * gets no reply. A null wide string is read as an empty one. An unknown message id ends the
 * session. Message 3 hands back the server end of a new pipe. After each bad message, a ping shows
 * the broker kept serving and sent nothing ahead of the pong.
 */
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// Takes the normal ping parameters and trims them, or pads them with empty wide strings, to count
// entries. Counts 4 and 6 are sent below as errors, and 5 is the base into which a wrong tag is
// placed.
std::vector<MsgParam> PingParams(size_t count) {
  auto params =
      peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u"");
  params.resize(count, MakeWStringParam(u""));
  return params;
}

TEST_F(BrokerSession, PingIsAnsweredWithPongAndNothingLogged) {
  StartAndConnect();
  // Hive number 5 and three arbitrary arguments still get pong and Success, and no line is logged
  // for them.
  const auto reply = AskRaw(ToWire(RequestKind::Ping), 5, u"ignored", u"ignored", u"ignored");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::Success);
  EXPECT_EQ(reply->reply, u"pong");
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
  EXPECT_TRUE(broker.Lines().empty());
}

TEST_F(BrokerSession, ArgumentErrorsAreLoggedOnceAndLeaveTheBrokerServing) {
  StartAndConnect();
  // The list keeps five entries, so the only fault is the UInt32 tag on its first entry.
  auto wrongTag = PingParams(5);
  wrongTag[0] = MakeScalarParam(MsgParamTag::UInt32, 11);
  const std::vector<MsgParam> bad[] = {PingParams(4), PingParams(6), wrongTag};
  size_t expectedLines = 0;
  // Each bad message must add exactly one log line and no reply. The next reply read must
  // therefore be the pong of the ping that follows.
  for (const auto& params : bad) {
    ASSERT_TRUE(peer.Send(MessageId::BrokerRequest, params));
    ASSERT_TRUE(broker.WaitForLines(++expectedLines, 10000));
    EXPECT_EQ(broker.Lines().back(), "!! svc:OnMsgArgCountError");
    const auto reply = Ask(RequestKind::Ping);
    ASSERT_TRUE(reply) << "the next ping is answered";
    EXPECT_EQ(reply->reply, u"pong") << "and no reply of the bad message came first";
  }
  // Three bad messages give three lines in total.
  EXPECT_EQ(broker.Lines().size(), 3u);
}

// The raw reply is read here rather than through Ask, so the check sees the message id and the
// first parameter exactly as sent. The null key yields the status value 2 and one malformed-key
// line.
TEST_F(BrokerSession, AbsentWideStringIsTakenAsEmpty) {
  StartAndConnect();
  auto params =
      peer::BrokerRequestParams(RequestKind::HasKey, RegistryHive::CurrentUser, u"", u"", u"");
  params[2] = MakeWcharPtrParam(nullptr);  // an empty key: the check refuses it as malformed
  ASSERT_TRUE(peer.Send(MessageId::BrokerRequest, params));
  const auto message = peer.Receive(10000);
  ASSERT_TRUE(message);
  ASSERT_EQ(message->id, ToWire(MessageId::BrokerReply));
  EXPECT_EQ(message->params[0].value, 2);
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] denied: malformed key\n");
}

// The broker handles no message with id 5. It sends nothing back within one second and exits with
// 0.
TEST_F(BrokerSession, UnknownMessageEndsTheSessionWithoutReply) {
  StartAndConnect();
  ASSERT_TRUE(peer.Send(5, {MakeInt32Param(1)}));
  EXPECT_FALSE(peer.Receive(1000));
  EXPECT_EQ(broker.WaitForExit(15000), std::optional<DWORD>(0));
}

// Message 3 hands this process the server end of a pipe whose client is the broker.
TEST_F(BrokerSession, PluginChannelIsHandedToTheNamedProcess) {
  StartAndConnect();
  // Two rounds show that a second channel can be handed out, and that each pipe name ends in its
  // own counter: .1 and then .2.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(peer.Send(MessageId::GetHandleToPluginIPCChannel,
                          {MakeUInt32Param(GetCurrentProcessId())}));
    const auto reply = peer.Receive(15000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->id, ToWire(MessageId::GetHandleToPluginIPCChannelReply));
    ASSERT_EQ(reply->params.size(), 2u);
    EXPECT_EQ(reply->params[0].value, 0) << "error code";
    // The reply's second parameter is a handle in this process. UniqueFileHandle closes it at the
    // end of each round.
    UniqueFileHandle server{reinterpret_cast<HANDLE>(reply->params[1].value)};
    ASSERT_TRUE(server.valid());
    DWORD flags = 0;
    ASSERT_TRUE(GetNamedPipeInfo(server.get(), &flags, nullptr, nullptr, nullptr));
    EXPECT_TRUE(flags & PIPE_SERVER_END);
    // The broker connects right after its reply. A server end without a client cannot be
    // peeked; once the broker is connected, it can.
    bool connected = false;
    // Up to 300 tries 10 ms apart, about 3 seconds, for the broker to connect as the client.
    for (int i = 0; i < 300 && !connected; ++i) {
      connected = PeekNamedPipe(server.get(), nullptr, 0, nullptr, nullptr, nullptr) != FALSE;
      if (!connected) Sleep(10);
    }
    EXPECT_TRUE(connected) << "round " << round << ": the broker is the client";
    // The pipe's name ends in the counter value of this request.
    alignas(FILE_NAME_INFO) char info[1024] = {};
    if (GetFileInformationByHandleEx(server.get(), FileNameInfo, info, sizeof info)) {
      const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(info);
      const std::wstring text(name->FileName, name->FileNameLength / sizeof(wchar_t));
      EXPECT_EQ(text.substr(text.rfind(L'.')), L"." + std::to_wstring(round)) << std::string(text.begin(), text.end());
    } else {
      ADD_FAILURE() << "the pipe's name could not be read: " << GetLastError();
    }
    ASSERT_TRUE(Ask(RequestKind::Ping)) << "the broker serves on after message 3";
  }
  EXPECT_EQ(Finish(), std::optional<DWORD>(0));
}

// The broker still reports error code 0 for a process id it cannot open, and returns -1 in place
// of a handle.
TEST_F(BrokerSession, PluginChannelForAProcessThatCannotBeOpened) {
  StartAndConnect();
  ASSERT_TRUE(peer.Send(MessageId::GetHandleToPluginIPCChannel, {MakeUInt32Param(0xFFFFFFF0u)}));
  const auto reply = peer.Receive(15000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->params[0].value, 0) << "the failed open is not reported as an error";
  EXPECT_EQ(reply->params[1].value, intptr_t{-1});
}

// The process id is sent tagged as Int32 instead of UInt32. The broker logs the argument error,
// drops the message, and answers the next ping first.
TEST_F(BrokerSession, PluginChannelWithAWronglyTaggedParameterIsLoggedAndDropped) {
  StartAndConnect();
  ASSERT_TRUE(peer.Send(MessageId::GetHandleToPluginIPCChannel,
                        {MakeInt32Param(static_cast<int32_t>(GetCurrentProcessId()))}));
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "!! svc:OnMsgArgCountError");
  const auto reply = Ask(RequestKind::Ping);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply, u"pong") << "no message-4 reply came before the pong";
}

}  // namespace

}  // namespace vantrel
