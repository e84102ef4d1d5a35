/*
 * Tests the broker-request binding and the service manager. The binding tests deliver parameter
 * lists straight to an EchoService, which records each call and echoes its strings; they check the
 * binding's argument checks, its conversion of values, and the BrokerReply it encodes (whole,
 * streamed, failed or cut off) onto a ScriptedTransport. Debug log lines are captured in g_lines
 * through an observer installed in SetUp and removed in TearDown, so tests can assert what was
 * logged. The last test checks that the service manager maps exactly two identifiers to the
 * services it was created with and that a channel routes through it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/services/broker_request_service.h"
#include "broker/services/service_manager.h"
#include "tests/portable/scripted_transport.h"

namespace vantrel {

namespace {

// Global because the log observer is a plain function with no context.
std::vector<std::string> g_lines;
void Capture(std::string_view line) { g_lines.emplace_back(line); }

// A small service bound like the broker request: records its inputs, replies with them.
class EchoService final : public BrokerRequestBinding {
 public:
  void HandleBrokerRequest(BrokerRequestArgs& in, int32_t& status, std::u16string& reply,
                           std::unique_ptr<StreamedText>& streamed) override {
    // Recorded before anything else, so a call that throws below still shows up in `calls`.
    calls.push_back({in.kind, in.hive, in.arg1, in.arg2, in.arg3});
    // At this point status and reply have not been touched, so whatever the binding preset is what
    // goes out.
    if (in.kind == 99) throw 1;  // escapes the service; the binding sends what stands
    status = in.kind;
    // Kind 14 hands back its first string as a streamed text, leaving the reply string empty.
    if (in.kind == StreamedKind) {
      streamed = std::make_unique<TextInPieces>(in.arg1, failAfterUnits);
    } else {
      reply = in.arg1 + in.arg2 + in.arg3;
    }
  }

  // A text handed out piece by piece, failing once `failAfter` units have gone.
  class TextInPieces final : public StreamedText {
   public:
    TextInPieces(std::u16string text, size_t failAfter) : text_(std::move(text)), failAfter_(failAfter) {}
    uint64_t Units() const override { return text_.size(); }
    bool Next(char16_t* out, size_t count) override {
      // Checked before copying, so a refused piece writes nothing to `out`. With failAfter equal
      // to StreamedPieceUnits the first full piece passes and the second is refused.
      if (at_ + count > failAfter_) {
        // ThrowAt lies one unit past the first piece, so the same second piece throws instead of
        // returning false.
        if (failAfter_ == ThrowAt) throw std::bad_alloc();
        return false;
      }
      std::copy_n(text_.data() + at_, count, out);
      at_ += count;
      return true;
    }

   private:
    std::u16string text_;
    size_t failAfter_;
    size_t at_ = 0;
  };

  static constexpr int32_t StreamedKind = 14;
  // As failAfterUnits: the text throws instead of failing, at its second piece.
  static constexpr size_t ThrowAt = MsgOut::StreamedPieceUnits + 1;
  // The default lets every piece through.
  size_t failAfterUnits = SIZE_MAX;
  struct Call {
    int32_t kind, hive;
    std::u16string a1, a2, a3;
  };
  std::vector<Call> calls;
};

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetDebugLogObserver(Capture);
  }
  void TearDown() override { SetDebugLogObserver(nullptr); }

  // Builds the raw pointer array the binding takes; the pointers stay valid because `params`
  // outlives the call.
  IpcResult Deliver(std::vector<MsgParam> params, int32_t id = ToWire(MessageId::BrokerRequest)) {
    std::vector<MsgParam*> pointers;
    for (auto& p : params) pointers.push_back(&p);
    return service.HandleMessage(id, channel, pointers.data(),
                                 static_cast<int32_t>(pointers.size()));
  }
  // A well-formed five-parameter request: kind, hive as CurrentUser, and three strings of which
  // only the first is set.
  static std::vector<MsgParam> Request(int32_t kind, std::u16string a1 = u"") {
    return {MakeInt32Param(kind), MakeInt32Param(ToWire(RegistryHive::CurrentUser)),
            MakeWStringParam(std::move(a1)), MakeWStringParam(u""), MakeWStringParam(u"")};
  }

  ScriptedTransport transport;
  ipc::Channel channel{&transport};
  EchoService service;
};

TEST_F(Binding, ConvertsInputsAndSendsReplySeven) {
  auto params = Request(5, std::u16string(u"a\0b", 3));
  // An Int32-tagged value with bit 32 set; masked with INTPTR_MAX so it fits intptr_t, leaving
  // 0x100000007 on a 64-bit build.
  params[1] = MakeScalarParam(MsgParamTag::Int32, static_cast<intptr_t>(0x100000007ll & INTPTR_MAX));
  // A null wide-char pointer in place of the second string; the expected reply shows it arrives as
  // empty text.
  params[3] = MakeWcharPtrParam(nullptr);
  ASSERT_EQ(Deliver(params), IpcResult::Ok);
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].hive, 7) << "only the low 32 bits of an integer count";
  EXPECT_EQ(service.calls[0].a1, std::u16string(u"a\0b", 3)) << "embedded U+0000 reaches it";
  EXPECT_EQ(transport.written,
            EncodeMessage(MessageId::BrokerReply,
                          {MakeInt32Param(5), MakeWStringParam(std::u16string(u"a\0b", 3))}));
  // A well-formed request logs nothing.
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(Binding, WrongCountsAndTagsAreLoggedAndDroppedWithoutReply) {
  auto wrongKindTag = Request(1);
  // Four malformed requests follow: a kind with an unsigned tag, a last string with a
  // narrow-string tag, one parameter too few and one too many.
  wrongKindTag[0] = MakeScalarParam(MsgParamTag::UInt32, 1);
  auto wrongStringTag = Request(1);
  wrongStringTag[4] = MakeBytesParam(MsgParamTag::String, "x");
  std::vector<MsgParam> four = Request(1), six = Request(1);
  four.pop_back();
  six.push_back(MakeInt32Param(0));
  for (auto* params : {&four, &six, &wrongKindTag, &wrongStringTag}) {
    // Each is dropped with Ok, so the read loop keeps serving the connection.
    EXPECT_EQ(Deliver(*params), IpcResult::Ok) << "the loop goes on";
  }
  EXPECT_TRUE(service.calls.empty());
  EXPECT_TRUE(transport.written.empty());
  // Tag errors are logged with the same line as count errors, once per bad request.
  EXPECT_EQ(g_lines, std::vector<std::string>(4, "!! svc:OnMsgArgCountError"));
}

TEST_F(Binding, WrongIdentifierIsNoHandler) {
  // The binding answers only its own identifier; another returns NoHandler and reaches no service.
  EXPECT_EQ(Deliver(Request(1), ToWire(MessageId::GetHandleToPluginIPCChannel)),
            IpcResult::NoHandler);
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(Binding, ExceptionLeavesStatusFailedAndStillReplies) {
  ASSERT_EQ(Deliver(Request(99)), IpcResult::Ok);
  // The exception is caught in the binding; status was preset to Failed and the reply to empty
  // text, and that reply is still written.
  EXPECT_EQ(transport.written,
            EncodeMessage(MessageId::BrokerReply,
                          {MakeInt32Param(ToWire(BrokerStatus::Failed)), MakeWStringParam(u"")}))
      << "the status starts as Failed, not Success";
}

TEST_F(Binding, ReplyBeyondTheMessageLimitIsAnsweredAsFailed) {
  // The largest text that fits goes out whole, at exactly the 64 MiB limit; one unit more
  // would make a message no receiver accepts, so it becomes a failed request.
  const size_t most = BrokerRequestBinding::MaxReplyUnits;
  ASSERT_EQ(Deliver(Request(0, std::u16string(most, u'x'))), IpcResult::Ok);
  // The reply that just fits fills the whole message limit: MaxTotalWords words of WordBytes
  // bytes.
  ASSERT_EQ(transport.written.size(), size_t{wire::MaxTotalWords} * wire::WordBytes);
  EXPECT_EQ(WordAt(transport.written, 3), uint64_t{wire::MaxTotalWords});
  EXPECT_EQ(WordAt(transport.written, 7), uint64_t{ToWire(BrokerStatus::Success)});
  transport.written.clear();

  // One unit more: the text is not sent, and a Failed status with empty text answers the request
  // instead.
  ASSERT_EQ(Deliver(Request(0, std::u16string(most + 1, u'x'))), IpcResult::Ok)
      << "the connection serves on";
  EXPECT_EQ(transport.written,
            EncodeMessage(MessageId::BrokerReply,
                          {MakeInt32Param(ToWire(BrokerStatus::Failed)), MakeWStringParam(u"")}));
  transport.written.clear();

  // A following request is answered normally, so the refused reply left no state behind.
  ASSERT_EQ(Deliver(Request(0, u"next")), IpcResult::Ok);
  EXPECT_EQ(transport.written,
            EncodeMessage(MessageId::BrokerReply, {MakeInt32Param(ToWire(BrokerStatus::Success)),
                                                   MakeWStringParam(u"next")}));
}

TEST_F(Binding, StreamedReplyIsTheSameMessageAsOneWrittenWhole) {
  // Several pieces, and a length whose bytes need padding to a whole word.
  for (size_t units : {size_t{0}, size_t{1}, size_t{4}, MsgOut::StreamedPieceUnits,
                       2 * MsgOut::StreamedPieceUnits + 3}) {
    std::u16string text(units, u'\0');
    // Letters cycle through a to z, so a piece written at the wrong offset changes the bytes.
    for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    transport.written.clear();
    ASSERT_EQ(Deliver(Request(EchoService::StreamedKind, text)), IpcResult::Ok) << units;
    EXPECT_EQ(transport.written,
              EncodeMessage(MessageId::BrokerReply,
                            {MakeInt32Param(EchoService::StreamedKind), MakeWStringParam(text)}))
        << units << " units";
  }
}

TEST_F(Binding, StreamedTextFailingOrThrowingMidwayEndsTheConnection) {
  // The status and the length have gone out; no honest end can follow (least of all a second
  // message inside the first), so the loop ends.
  const std::u16string text(3 * MsgOut::StreamedPieceUnits, u'x');
  const auto whole = EncodeMessage(
      MessageId::BrokerReply, {MakeInt32Param(EchoService::StreamedKind), MakeWStringParam(text)});
  // The first case returns false at the second piece; the second throws at the same point.
  for (size_t failAfter : {MsgOut::StreamedPieceUnits, EchoService::ThrowAt}) {
    service.failAfterUnits = failAfter;
    transport.written.clear();
    EXPECT_EQ(Deliver(Request(EchoService::StreamedKind, text)), IpcResult::WriteFailed)
        << failAfter;
    // Strictly shorter than the true message: nothing is sent to close it off once the text fails.
    EXPECT_LT(transport.written.size(), whole.size()) << failAfter;
    EXPECT_TRUE(std::equal(transport.written.begin(), transport.written.end(), whole.begin()))
        << "what went out is the start of the true message, and nothing else; " << failAfter;
  }
}

TEST_F(Binding, FailedReplyWriteEndsTheLoop) {
  // The transport refuses every write, so the reply cannot be sent.
  transport.failWrites = true;
  EXPECT_EQ(Deliver(Request(1)), IpcResult::WriteFailed);
}

// Records the identifiers it was given and keeps the loop going.
class RecordingService final : public MessageHandler {
 public:
  // Records the identifier and keeps the loop going whatever it is given.
  IpcResult HandleMessage(int32_t id, ipc::Channel&, MsgParam**, int32_t) override {
    ids.push_back(id);
    return IpcResult::Ok;
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }
  std::vector<int32_t> ids;
};

TEST(ServiceManager, RoutesThreeAndSixAndNothingElse) {
  RecordingService pluginChannel, brokerRequest;
  // The first service answers the plug-in channel identifier and the second the broker request, as
  // the lookups below show.
  ASSERT_TRUE(CreateServiceManager({&pluginChannel, &brokerRequest}));
  auto* manager = ServiceManagerInstance;
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->FindService(ToWire(MessageId::GetHandleToPluginIPCChannel)), &pluginChannel)
      << "built into the base";
  EXPECT_EQ(manager->FindService(ToWire(MessageId::BrokerRequest)), &brokerRequest);
  // Every other identifier, a negative one included, finds no service.
  for (int32_t id : {0, 1, 4, 5, 7, -6}) EXPECT_EQ(manager->FindService(id), nullptr) << id;
  RecordingService other;
  // A second creation still reports success but keeps the first instance and its services.
  EXPECT_TRUE(CreateServiceManager({&other, &other}));
  EXPECT_EQ(ServiceManagerInstance, manager) << "a second creation changes nothing";
  EXPECT_EQ(manager->FindService(ToWire(MessageId::BrokerRequest)), &brokerRequest);

  // The loop routes through it, and an unknown identifier reaches the fallback.
  ScriptedTransport transport;
  // Three messages in order: a broker request, a plug-in channel request, and identifier 5, which
  // no service takes and which ends the loop.
  transport.Script(
      Concat(Concat(EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1)}),
                    EncodeMessage(MessageId::GetHandleToPluginIPCChannel, {MakeUInt32Param(1)})),
             EncodeMessage(5, {MakeInt32Param(1)})));  // 5 names no message
  // The channel routes through the manager; the fallback passed to Receive gets what the manager
  // does not know.
  ipc::Channel channel(&transport, ServiceManagerInstance);
  BadMessageRecv fallback;
  EXPECT_EQ(channel.Receive(&fallback), IpcResult::UnknownMessage);
  EXPECT_EQ(brokerRequest.ids, std::vector<int32_t>{ToWire(MessageId::BrokerRequest)});
  EXPECT_EQ(pluginChannel.ids,
            std::vector<int32_t>{ToWire(MessageId::GetHandleToPluginIPCChannel)});
  // Resets the global so later tests start with no manager.
  DestroyServiceManager();
  EXPECT_EQ(ServiceManagerInstance, nullptr);
}

}  // namespace

}  // namespace vantrel
