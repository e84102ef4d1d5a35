/*
 * Runs a real broker with a connected peer through BrokerSession and feeds it broken or extreme
 * input: a cut-off message, a served process that vanishes, the 64 MiB limit and one word over it,
 * 21 parameters, trailing junk, declared totals that are wrong, a short-lived plugin target and a
 * file one byte too large. Each case checks the broker's reply or silence and that it exits with
 * code 0 within the wait.
 */
#include <cstring>

#include "broker/ipc/wire_format.h"
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// A Ping with empty strings takes 16 words: four of header, five types, the marker, two Int32
// values, three empty length words and the trailer.
peer::Bytes Ping() {
  return peer::EncodeMessage(
      MessageId::BrokerRequest,
      peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u""));
}

void PutWord(peer::Bytes& bytes, size_t index, uint64_t word) {
  std::memcpy(bytes.data() + index * 8, &word, 8);
}

// Each fault ends in its documented outcome: no crash, no hang.
class BrokerFaults : public BrokerSession {
 protected:
  // Closing the peer is what lets the broker end. WaitForExit returns no code if 30 seconds pass,
  // which fails the test as a hang.
  void ExpectCleanExit() {
    peer.Close();
    const auto code = broker.WaitForExit(30000);
    ASSERT_TRUE(code) << "the broker hung";
    EXPECT_EQ(*code, 0u);
  }
};

TEST_F(BrokerFaults, PeerVanishingMidMessage) {
  StartAndConnect();
  const peer::Bytes ping = Ping();
  // 37 bytes are the four header words plus five bytes of the first type word, so the broker holds
  // a partial message when the pipe closes.
  ASSERT_TRUE(peer.SendRaw(peer::Bytes(ping.begin(), ping.begin() + 37)));
  ExpectCleanExit();
}

TEST_F(BrokerFaults, ServedProcessKilledWhileARequestIsServed) {
  ServedProcess served;
  StartAndConnect(served.id());
  ASSERT_TRUE(peer::Request(peer, RequestKind::Ping)) << "the broker has started serving";
  // A request is on its way when the served process goes.
  ASSERT_TRUE(peer.Send(MessageId::BrokerRequest,
                        peer::BrokerRequestParams(RequestKind::ReadAppFile,
                                                  RegistryHive::CurrentUser, u"C:\\x", u"", u"")));
  served.End();
  EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
}

TEST_F(BrokerFaults, MessageOfExactly64MiBIsServedAndOneWordMoreIsRefused) {
  StartAndConnect();
  // A ping whose third string pads the message to exactly 8388608 words.
  const size_t words = wire::MaxTotalWords;
  // The 16 words subtracted are the ping's header, types, marker, two values, three length words
  // and trailer. Each remaining word carries 4 UTF-16 units of padding.
  const size_t padUnits = (words - 4 - 5 - 1 - 1 - 1 - 1 - 1 - 1 - 1) * 4;
  auto params = peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"",
                                          std::u16string(padUnits, u'x'));
  peer::Bytes big = peer::EncodeMessage(MessageId::BrokerRequest, params);
  ASSERT_EQ(big.size(), words * 8);
  ASSERT_TRUE(peer.SendRaw(big, 120000));
  const auto reply =
      peer::Request(peer, RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u"", 120000);
  // The first reply answers the big message.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply, u"pong");
  ASSERT_TRUE(peer.Receive(30000)) << "and the ping after it";

  // Four more units add exactly one word, putting the message one word over the limit.
  params = peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"",
                                     std::u16string(padUnits + 4, u'x'));
  // The broker refuses the header and closes, so the rest of this write may well fail.
  (void)peer.SendRaw(peer::EncodeMessage(MessageId::BrokerRequest, params), 120000);
  EXPECT_FALSE(peer.Receive(2000)) << "over the limit: no reply";
  EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
}

TEST_F(BrokerFaults, TwentyOneParametersEndTheSession) {
  StartAndConnect();
  // One parameter past the 20 a message may carry. The broker sends nothing back and ends with
  // code 0.
  ASSERT_TRUE(peer.Send(MessageId::BrokerRequest, std::vector<MsgParam>(21, MakeInt32Param(11))));
  EXPECT_FALSE(peer.Receive(1000));
  EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
}

TEST_F(BrokerFaults, GarbageAfterAValidMessage) {
  StartAndConnect();
  peer::Bytes bytes = Ping();
  // 64 bytes of 0xA5 XOR the index follow the ping in the same write. The broker must answer the
  // ping before it reaches them.
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(0xA5 ^ i));
  ASSERT_TRUE(peer.SendRaw(bytes));
  const auto reply = peer.Receive(10000);
  ASSERT_TRUE(reply) << "the valid message is answered";
  EXPECT_EQ(reply->id, ToWire(MessageId::BrokerReply));
  EXPECT_FALSE(peer.Receive(1000)) << "the garbage is not";
  EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
}

TEST_F(BrokerFaults, DeclaredTotalThatLies) {
  StartAndConnect();
  peer::Bytes tooSmall = Ping();
  // 12 is below the 16 words the ping's header, types, marker, values and trailer take up.
  PutWord(tooSmall, 3, 12);
  ASSERT_TRUE(peer.SendRaw(tooSmall));
  EXPECT_FALSE(peer.Receive(1000)) << "a total too small for the values is refused";
  EXPECT_EQ(broker.WaitForExit(30000), std::optional<DWORD>(0));
}

TEST_F(BrokerFaults, DeclaredTotalTooLargeWaitsAndThePeerCanLeave) {
  StartAndConnect();
  peer::Bytes tooLarge = Ping();
  // The broker has all of the ping's bytes but waits for the 100000 words promised, so nothing is
  // answered until the peer leaves.
  PutWord(tooLarge, 3, 100000);
  ASSERT_TRUE(peer.SendRaw(tooLarge));
  EXPECT_FALSE(peer.Receive(1000)) << "the broker waits for the rest it was promised";
  ExpectCleanExit();
}

TEST_F(BrokerFaults, PluginChannelForAProcessThatExitsAtOnce) {
  StartAndConnect();
  DWORD target = 0;
  {
    // Leaving this block ends the process, so the request races its exit. Either way a reply of
    // the right kind must come and the broker must keep serving.
    ServedProcess shortLived;
    target = shortLived.id();
    ASSERT_TRUE(peer.Send(MessageId::GetHandleToPluginIPCChannel, {MakeUInt32Param(target)}));
  }  // ends here, racing the broker's hand-over
  const auto reply = peer.Receive(15000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, ToWire(MessageId::GetHandleToPluginIPCChannelReply));
  const auto pong = peer::Request(peer, RequestKind::Ping);
  ASSERT_TRUE(pong) << "the broker serves on";
  EXPECT_EQ(pong->reply, u"pong");
  ExpectCleanExit();
}

TEST_F(BrokerFaults, FileOneByteOverTheLimitIsNotFound) {
  const std::u16string path = VendorFolder() + u"\\big-" + FromWide(pipeName);
  ASSERT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(MaxReadFileSize + 1, 7)));
  StartAndConnect();
  const auto reply = peer::Request(peer, RequestKind::ReadAppFile, RegistryHive::CurrentUser, path);
  // The file is removed before any assertion, so a failing one cannot leave it behind.
  DeleteFileW(WidePtr(path));
  ASSERT_TRUE(reply);
  // A file over MaxReadFileSize is reported as NotFound with an empty reply.
  EXPECT_EQ(reply->status, BrokerStatus::NotFound);
  EXPECT_TRUE(reply->reply.empty());
  ExpectCleanExit();
}

}  // namespace

}  // namespace vantrel
