/*
 * Tests the receive loop of ipc::Channel over a ScriptedTransport: how a byte stream is cut into
 * messages however the reads split it, how each is dispatched and answered in order, and which
 * IpcResult the loop returns for whatever stopped it. RecordingHandler records each message's
 * identifier and parameter values and, as each test sets it, replies, returns a chosen result or
 * throws bad_alloc. A last test checks that MsgOut writes nothing when one parameter cannot be
 * encoded.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "broker/ipc/msg_out.h"
#include "tests/portable/scripted_transport.h"

namespace vantrel {

namespace {

// One dispatched message: its identifier and the raw value of each parameter.
struct Seen {
  int32_t id;
  std::vector<intptr_t> values;
};

// Records each message; replies with message id+1 carrying the first value when asked.
class RecordingHandler final : public MessageHandler, public MsgOut {
 public:
  IpcResult HandleMessage(int32_t id, ipc::Channel& channel, MsgParam** params,
                          int32_t count) override {
    Seen s{id, {}};
    for (int32_t i = 0; i < count; ++i) s.values.push_back(params[i]->value);
    seen.push_back(s);
    if (exhaustMemory) throw std::bad_alloc();
    if (!reply) return result;
    // The reply's integer is the number of parameters received, which is 1 for every message built
    // by Msg.
    MsgParam status = MakeInt32Param(count);
    MsgParam text = MakeWStringParam(u"ok");
    return Send(channel, id + 1, status, text);
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }

  std::vector<Seen> seen;
  bool reply = false;
  bool exhaustMemory = false;
  IpcResult result = IpcResult::Ok;
};

// Builds one encoded message holding a single Int32 parameter.
Bytes Msg(int32_t id, intptr_t value) { return EncodeMessage(id, {MakeInt32Param(value)}); }
Bytes Msg(MessageId id, intptr_t value) { return Msg(ToWire(id), value); }

TEST(ChannelLoop, TwoMessagesInOneReadAreBothDispatchedWithoutAnotherRead) {
  ScriptedTransport t;
  t.Script(Concat(Msg(MessageId::BrokerRequest, 1), Msg(MessageId::BrokerRequest, 2)));
  ipc::Channel channel(&t);
  RecordingHandler h;
  // The script runs out after its one chunk, so the next read fails and ends the loop; both
  // messages came from that single read.
  EXPECT_EQ(channel.Receive(&h), IpcResult::ReadFailed) << "ends when the peer goes";
  ASSERT_EQ(h.seen.size(), 2u);
  EXPECT_EQ(h.seen[1].values[0], 2);
  EXPECT_EQ(t.reads, 1);
}

TEST(ChannelLoop, MessageSplitInsideWordsIsDispatchedOnceWhenComplete) {
  const Bytes m = Msg(MessageId::BrokerRequest, 7);
  ScriptedTransport t;
  // Chunks of 3, 10, 1 and 30 bytes, cutting the message at points inside words.
  t.Script(m, {3, 10, 1, 30});  // splits inside the header, a type word and a value
  ipc::Channel channel(&t);
  RecordingHandler h;
  channel.Receive(&h);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].values[0], 7);
}

TEST(ChannelLoop, KeepAliveIsConsumedWithoutDispatch) {
  ScriptedTransport t;
  t.Script(Concat(Concat(Msg(MessageId::KeepAlive, 0), Msg(MessageId::KeepAlive, 5)),
                  Msg(MessageId::BrokerRequest, 3)));
  ipc::Channel channel(&t);
  RecordingHandler h;
  channel.Receive(&h);
  // Only the first keep-alive, with value 0, is swallowed; the second, with value 5, is dispatched
  // like any message.
  ASSERT_EQ(h.seen.size(), 2u) << "identifier 1 with value 0 is the keep-alive";
  EXPECT_EQ(h.seen[0].id, ToWire(MessageId::KeepAlive));
  EXPECT_EQ(h.seen[0].values[0], 5);
}

TEST(ChannelLoop, EndsWithTheCodeOfWhatStoppedIt) {
  {
    ScriptedTransport t;
    t.Script(Msg(MessageId::BrokerRequest, 1));
    ipc::Channel channel(&t);
    BadMessageRecv fallback;
    // No manager, and a fallback that takes nothing, gives UnknownMessage.
    EXPECT_EQ(channel.Receive(&fallback), IpcResult::UnknownMessage);
  }
  {
    ScriptedTransport t;
    t.Script(Msg(MessageId::BrokerRequest, 1));
    ipc::Channel channel(&t);
    EXPECT_EQ(channel.Receive(nullptr), IpcResult::NoHandler) << "no manager, no fallback";
  }
  {
    ScriptedTransport t;
    Bytes bad = Msg(MessageId::BrokerRequest, 1);
    // Flipping the first header byte makes the decoder reject the message; the valid message after
    // it is never reached.
    bad[0] ^= 0xFF;
    t.Script(Concat(bad, Msg(MessageId::BrokerRequest, 2)));
    ipc::Channel channel(&t);
    RecordingHandler h;
    EXPECT_EQ(channel.Receive(&h), IpcResult::DecodeFailed);
    EXPECT_TRUE(h.seen.empty()) << "the stream is not resynchronised";
  }
  {
    ScriptedTransport t;
    const Bytes m = Msg(MessageId::BrokerRequest, 1);
    // Twenty bytes of the message, then the script ends.
    t.chunks.emplace_back(m.begin(), m.begin() + 20);  // the peer goes mid-message
    ipc::Channel channel(&t);
    RecordingHandler h;
    EXPECT_EQ(channel.Receive(&h), IpcResult::ReadFailed);
    EXPECT_TRUE(h.seen.empty());
  }
  {
    ScriptedTransport t;
    t.Script(Concat(Msg(MessageId::BrokerRequest, 1), Msg(MessageId::BrokerRequest, 2)));
    ipc::Channel channel(&t);
    RecordingHandler h;
    // Any result other than Ok ends the loop and is returned unchanged; the second message is
    // never dispatched.
    h.result = static_cast<IpcResult>(1);
    EXPECT_EQ(channel.Receive(&h), static_cast<IpcResult>(1)) << "non-zero handler result ends it";
    EXPECT_EQ(h.seen.size(), 1u);
  }
}

TEST(ChannelLoop, RepliesAreWrittenBeforeTheNextMessageIsHandled) {
  ScriptedTransport t;
  // Identifier 8 is answered with 9, showing that each reply uses the request's identifier plus
  // one and that replies keep message order.
  t.Script(Concat(Msg(MessageId::BrokerRequest, 1), Msg(8, 2)));
  ipc::Channel channel(&t);
  RecordingHandler h;
  h.reply = true;
  channel.Receive(&h);
  EXPECT_EQ(t.written, Concat(EncodeMessage(MessageId::BrokerReply,
                                            {MakeInt32Param(1), MakeWStringParam(u"ok")}),
                              EncodeMessage(9, {MakeInt32Param(1), MakeWStringParam(u"ok")})));
}

TEST(ChannelLoop, FailedReplyWriteEndsTheLoopWithWriteFailed) {
  ScriptedTransport t;
  t.failWrites = true;
  t.Script(Concat(Msg(MessageId::BrokerRequest, 1), Msg(MessageId::BrokerRequest, 2)));
  ipc::Channel channel(&t);
  RecordingHandler h;
  h.reply = true;
  // The first reply cannot be written, so the loop ends before the second message is dispatched.
  EXPECT_EQ(channel.Receive(&h), IpcResult::WriteFailed);
  EXPECT_EQ(h.seen.size(), 1u);
}

TEST(ChannelLoop, MemoryExhaustedWhileServingEndsTheLoopInsteadOfTheProcess) {
  ScriptedTransport t;
  t.Script(Concat(Msg(MessageId::BrokerRequest, 1), Msg(MessageId::BrokerRequest, 2)));
  ipc::Channel channel(&t);
  RecordingHandler h;
  h.exhaustMemory = true;
  // The bad_alloc ends the loop with DecodeFailed rather than escaping from Receive.
  EXPECT_EQ(channel.Receive(&h), IpcResult::DecodeFailed);
  EXPECT_EQ(h.seen.size(), 1u) << "nothing more is read once the stream is lost";
}

TEST(MsgOut, RefusedTagWritesNothingAndReportsEncodeFailed) {
  ScriptedTransport t;
  ipc::Channel channel(&t);
  MsgParam good = MakeInt32Param(1);
  MsgParam bad;
  // A tag value just above NullBytes, which the encoder refuses; the good parameter before it is
  // not written either, so nothing is half sent.
  bad.tag = ToWire(MsgParamTag::NullBytes) + 1;  // between the scalar and string tags
  EXPECT_EQ(MsgOut().Send(channel, ToWire(MessageId::BrokerReply), good, bad),
            IpcResult::EncodeFailed);
  EXPECT_TRUE(t.written.empty());
}

}  // namespace

}  // namespace vantrel
