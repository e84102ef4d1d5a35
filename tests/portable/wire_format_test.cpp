/*
 * Tests the IPC wire format in memory. Messages are built with EncodeMessage, sometimes altered
 * word by word with PutWord, then fed to a Decoder that fills an IncomingMessage and answers
 * Complete, NeedMore or Invalid. A message is a run of 64-bit words: word 0 is the header magic, 1
 * the identifier, 2 the parameter count and 3 the total word count. Then come one type word per
 * parameter, a types-end marker, the values with any string data, and the trailer. The cases pin
 * the exact layout, every tag's round trip, count and total limits, and how strings with bad
 * lengths are skipped.
 */
#include <gtest/gtest.h>

#include "broker/ipc/decoder.h"
#include "broker/ipc/wire_format.h"
#include "tests/portable/wire_helpers.h"

namespace vantrel {

namespace {

using ipc::DecodeResult;
using ipc::Decoder;

// Declaration order matters here: message is constructed before decoder, which keeps a pointer to
// it and writes each decoded message into it.
struct Decoded {
  IncomingMessage message;
  Decoder decoder{&message};
  // Appends to whatever the decoder still buffers and runs a single Step, so one call completes at
  // most one message and leaves any later bytes in decoder.buffer().
  DecodeResult Feed(const Bytes& bytes) {
    decoder.Append(bytes.data(), bytes.size());
    return decoder.Step();
  }
};

TEST(WireFormat, PongReplyIsTheDocumentedEightyEightBytes) {
  const Bytes expected = {
      0x4B, 0x52, 0x4F, 0x4D, 0, 0, 0, 0,  0x07, 0, 0, 0, 0, 0, 0, 0,
      0x02, 0, 0, 0, 0, 0, 0, 0,           0x0B, 0, 0, 0, 0, 0, 0, 0,
      0x02, 0, 0, 0, 0, 0, 0, 0,           0x19, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF,
      0x4D, 0x4F, 0x52, 0x4B, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,
      0x04, 0, 0, 0, 0, 0, 0, 0,           0x70, 0, 0x6F, 0, 0x6E, 0, 0x67, 0,
      0x42, 0x41, 0x4E, 0x47, 0, 0, 0, 0};
  // Eleven words: four of header, two type words, the marker, the status value, the length 4 of
  // "pong", one data word holding its 8 bytes, and the trailer, giving 88 bytes.
  EXPECT_EQ(EncodeMessage(MessageId::BrokerReply, {MakeInt32Param(ToWire(BrokerStatus::Success)),
                                                   MakeWStringParam(u"pong")}),
            expected);
}

TEST(WireFormat, EncoderPacksStringsIntoZeroFilledWords) {
  // A 9-byte String takes a length word and two data words; an empty WString only a length.
  const Bytes b =
      EncodeMessage(MessageId::BrokerRequest,
                    {MakeBytesParam(MsgParamTag::String, "abcdefghi"), MakeWStringParam(u"")});
  // Words 0 to 3 are the header, 4 and 5 the types, 6 the marker, 7 to 9 the String, 10 the
  // WString length and 11 the trailer. That makes 12 words, which word 3 must also report as the
  // total.
  ASSERT_EQ(b.size(), (4 + 2 + 1 + 3 + 1 + 1) * 8u);
  EXPECT_EQ(WordAt(b, 7), 9u);
  EXPECT_EQ(WordAt(b, 9), uint64_t{'i'}) << "the last word is filled with zero bytes";
  EXPECT_EQ(WordAt(b, 10), 0u) << "empty WString: length word only";
  EXPECT_EQ(WordAt(b, 11), wire::TrailerMagic);
  EXPECT_EQ(WordAt(b, 3), 12u);
}

TEST(WireFormat, EncoderRefusesTagsOutsideTheTable) {
  // 0 and 11 lie on either side of the scalar tags 1 to 10 used below. EncodeMessage must give up
  // on the whole message rather than skip the one parameter.
  for (int32_t tag : {0, 11, 21, 27, -1}) {
    ipc::Encoder encoder;
    encoder.Begin(1);
    MsgParam p;
    p.tag = tag;
    EXPECT_FALSE(encoder.Add(p)) << "tag " << tag;
    EXPECT_TRUE(EncodeMessage(MessageId::BrokerReply, {MakeInt32Param(0), p}).empty())
        << "no bytes for a message with tag " << tag;
  }
}

TEST(WireFormat, EveryTagRoundTrips) {
  std::vector<MsgParam> params = {
      MakeScalarParam(MsgParamTag::Scalar32A, -5),
      MakeInt32Param(-2147483647 - 1),
      MakeScalarParam(MsgParamTag::Scalar32B, 77),
      MakeUInt32Param(0xFFFFFFFFu),
      MakeScalarParam(MsgParamTag::Int8, 0x1FF),
      MakeScalarParam(MsgParamTag::Int16, 0x1FFFF),
      MakeIntPtrParam(-1),
      MakeCharPtrParam(nullptr),
      MakeWcharPtrParam(nullptr),
      MakeScalarParam(MsgParamTag::NullBytes, -1),
      MakeCharPtrParam("text"),
      MakeBytesParam(MsgParamTag::String, std::string("a\0b", 3)),
      MakeWcharPtrParam(u"wide"),
      MakeWStringParam(std::u16string(u"x\0y\u00e9", 4)),
      MakeBytesParam(MsgParamTag::Bytes, std::string("\x00\xff\x10", 3)),
  };
  Decoded d;
  ASSERT_EQ(d.Feed(EncodeMessage(42, params)), DecodeResult::Complete);
  const IncomingMessage& m = d.message;
  EXPECT_EQ(m.messageId, 42);
  ASSERT_EQ(m.paramCount, 15u);
  // Scalars come back as intptr_t. The UInt32 0xFFFFFFFF is widened as signed to -1, Int8 and
  // Int16 keep only their low 8 and 16 bits with no sign, and the null pointers and NullBytes
  // decode as -1.
  const intptr_t expectedValues[] = {-5, INT32_MIN, 77, -1, 0xFF, 0xFFFF, -1, -1, -1, -1};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(m.params[i].value, expectedValues[i]) << "scalar " << i;
    // The ten scalar kinds take tags 1 to 10 in the order the list gives them.
    EXPECT_EQ(m.params[i].tag, static_cast<int32_t>(i + 1));
  }
  EXPECT_EQ(m.params[10].text, "text");
  EXPECT_EQ(m.params[11].text, std::string("a\0b", 3));
  EXPECT_EQ(m.params[12].wtext, u"wide");
  EXPECT_EQ(m.params[13].wtext, std::u16string(u"x\0y\u00e9", 4));
  EXPECT_EQ(m.params[14].text, std::string("\x00\xff\x10", 3));
  // The decoder consumed every byte, the trailer included.
  EXPECT_TRUE(d.decoder.buffer().empty());
}

TEST(WireFormat, TerminatedStringKindsArriveCutAtTheFirstNul) {
  // The same bytes as CharPtr/WcharPtr (built raw, as a peer could) and as String/WString.
  MsgParam charPtr = MakeBytesParam(MsgParamTag::String, std::string("ab\0cd", 5));
  charPtr.tag = static_cast<int32_t>(MsgParamTag::CharPtr);
  MsgParam wcharPtr = MakeWStringParam(std::u16string(u"ab\0cd", 5));
  wcharPtr.tag = static_cast<int32_t>(MsgParamTag::WcharPtr);
  Decoded d;
  ASSERT_EQ(d.Feed(EncodeMessage(
                MessageId::BrokerRequest,
                {charPtr, wcharPtr, MakeBytesParam(MsgParamTag::String, std::string("ab\0cd", 5)),
                 MakeWStringParam(std::u16string(u"ab\0cd", 5))})),
            DecodeResult::Complete);
  EXPECT_EQ(d.message.params[0].text, "ab");
  EXPECT_EQ(d.message.params[1].wtext, u"ab");
  EXPECT_EQ(d.message.params[2].text.size(), 5u);
  EXPECT_EQ(d.message.params[3].wtext.size(), 5u);
}

TEST(WireFormat, IntPtrMinusOneFromEitherBuildArrivesAsMinusOne) {
  // The encoder sign-extends the pointer-sized value, so the 32-bit build sends all ones.
  const Bytes b = EncodeMessage(MessageId::GetHandleToPluginIPCChannelReply,
                                {MakeUInt32Param(0), MakeIntPtrParam(-1)});
  // Words 4 and 5 are the types, 6 the marker, 7 the UInt32 and 8 the IntPtr, whose value must
  // have all 64 bits set.
  EXPECT_EQ(WordAt(b, 8), ~uint64_t{0});
  Decoded d;
  ASSERT_EQ(d.Feed(b), DecodeResult::Complete);
  EXPECT_EQ(d.message.params[1].value, intptr_t{-1});
}

TEST(WireFormat, FedOneByteAtATimeCompletesOnlyWithTheTrailersLastByte) {
  const Bytes b = EncodeMessage(
      MessageId::BrokerRequest,
      {MakeInt32Param(ToWire(RequestKind::Ping)), MakeInt32Param(ToWire(RegistryHive::CurrentUser)),
       MakeWStringParam(u"k"), MakeWStringParam(u""), MakeWStringParam(u"v")});
  Decoded d;
  // Every partial feed, up to one byte short of the end, must ask for more and never report
  // Invalid.
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    ASSERT_EQ(d.Feed(Bytes{b[i]}), DecodeResult::NeedMore) << "byte " << i;
  }
  EXPECT_EQ(d.Feed(Bytes{b.back()}), DecodeResult::Complete);
  EXPECT_EQ(d.message.paramCount, 5u);
}

TEST(WireFormat, SecondMessageInTheSameBufferParsesAfterReset) {
  const Bytes first = EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1)});
  const Bytes second = EncodeMessage(MessageId::GetHandleToPluginIPCChannel, {MakeUInt32Param(99)});
  Decoded d;
  // Both messages arrive in one feed, but Step completes only the first and leaves the second's
  // bytes untouched in the buffer.
  ASSERT_EQ(d.Feed(Concat(first, second)), DecodeResult::Complete);
  EXPECT_EQ(d.message.messageId, ToWire(MessageId::BrokerRequest));
  EXPECT_EQ(d.decoder.buffer(), second);
  // The message must be cleared and the decoder reset before the next Step. With no new bytes fed,
  // Step then parses the second message from what was left.
  d.message.Clear();
  d.decoder.Reset();
  ASSERT_EQ(d.decoder.Step(), DecodeResult::Complete);
  EXPECT_EQ(d.message.messageId, ToWire(MessageId::GetHandleToPluginIPCChannel));
  EXPECT_EQ(d.message.params[0].value, 99);
}

TEST(WireFormat, CallAfterCompleteWithoutResetIsInvalid) {
  Decoded d;
  ASSERT_EQ(d.Feed(EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1)})),
            DecodeResult::Complete);
  // Stepping again without Reset is refused even though nothing more was fed.
  EXPECT_EQ(d.decoder.Step(), DecodeResult::Invalid);
}

// A valid one-parameter message (Int32 5): header, 1 type, marker, 1 value, trailer = 8 words.
Bytes OneParam() { return EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(5)}); }

// A corruption of OneParam: word index, the value written there, and whether the decoder had
// stored the identifier before it refused.
struct InvalidCase {
  const char* why;
  size_t word;
  uint64_t value;
  bool idStored;
};

TEST(WireFormat, MalformedHeadersTypesAndTrailersAreInvalid) {
  // OneParam's words are 0 magic, 1 id, 2 count, 3 total 8, 4 the Int32 type, 5 the marker, 6 the
  // value and 7 the trailer. A total of 0x800001 words is one word over 64 MiB of 8-byte words,
  // and 21 is one past the 20 parameters the last test accepts.
  const InvalidCase cases[] = {
      {"bad header magic", 0, 0x4D4F524C, false},
      {"negative identifier", 1, 0xFFFFFFFF, false},
      {"zero parameters", 2, 0, false},
      {"101 parameters", 2, 101, false},
      {"21 parameters is refused after the id is stored", 2, 21, true},
      {"total below 5", 3, 4, false},
      {"total above 64 MiB", 3, 0x800001, false},
      {"scalar tag 11", 4, 11, true},
      {"scalar tag 0", 4, 0, true},
      {"missing types-end marker", 5, 0x12345678, true},
      {"missing trailer", 7, 0x474E4143, true},
  };
  for (const InvalidCase& c : cases) {
    Bytes b = OneParam();
    PutWord(b, c.word, c.value);
    // Counts 21..100 wait for their type words before anything else can be seen.
    Decoded d;
    EXPECT_EQ(d.Feed(b), DecodeResult::Invalid) << c.why;
    // -1 is what messageId still holds when the decoder refused before reaching the identifier.
    EXPECT_EQ(d.message.messageId, c.idStored ? ToWire(MessageId::BrokerRequest) : -1) << c.why;
  }
}

TEST(WireFormat, UpperHalfOfHeaderAndTypeWordsIsIgnored) {
  Bytes b = OneParam();
  // Only the low 32 bits of header and type words are compared, so setting high bits in the magic
  // and in the Int32's type word still decodes.
  PutWord(b, 0, WordAt(b, 0) | 0xDEAD000000000000ull);
  PutWord(b, 4, WordAt(b, 4) | 0xFFFFFFFF00000000ull);
  Decoded d;
  EXPECT_EQ(d.Feed(b), DecodeResult::Complete);
  EXPECT_EQ(d.message.params[0].value, 5);
}

TEST(WireFormat, StringWithUnknownTagIsSkippedAndTheMessageCompletes) {
  // Tag 27 with the byte-string flag, then a known Int32.
  MsgParam unknown = MakeBytesParam(MsgParamTag::String, "zzz");
  Bytes b = EncodeMessage(MessageId::BrokerRequest, {unknown, MakeInt32Param(9)});
  // The type becomes tag 27 but keeps the byte-string flag, so the decoder can still skip the
  // length and data. Only the Int32 is stored.
  PutWord(b, 4, 27u | wire::ByteStringFlag);
  Decoded d;
  ASSERT_EQ(d.Feed(b), DecodeResult::Complete);
  ASSERT_EQ(d.message.paramCount, 1u);
  EXPECT_EQ(d.message.params[0].value, 9);
}

TEST(WireFormat, NegativeStringLengthSkipsOnlyTheLengthWord) {
  // Wide string of length -1 followed directly by the Int32's word.
  const Bytes b = WordsToBytes({wire::HeaderMagic, 6, 2, 10, 25u | wire::WideStringFlag, 2,
                                wire::TypesEndMarker, 0xFFFFFFFF, 7, wire::TrailerMagic});
  Decoded d;
  ASSERT_EQ(d.Feed(b), DecodeResult::Complete);
  ASSERT_EQ(d.message.paramCount, 1u);
  EXPECT_EQ(d.message.params[0].value, 7);
}

TEST(WireFormat, StringLengthsNearTwoToTheThirtyFirstAreSkippedInEitherWidth) {
  // No data words follow the length: the string would run past the trailer, so only its
  // length word is consumed and the Int32 after it is the one parameter. In the 32-bit
  // build a byte count computed in size_t used to wrap for the wide lengths.
  struct Case {
    uint32_t typeWord;
    uint32_t length;
  };
  // Lengths near 2^31 under both the wide flag, where a unit is 2 bytes, and the byte flag, across
  // several tags. Each lies far past the 10-word total.
  const Case cases[] = {
      {25u | wire::WideStringFlag, 0x7FFFFFFF}, {25u | wire::WideStringFlag, 0x7FFFFFFD},
      {25u | wire::WideStringFlag, 0x7FFFFFFC}, {25u | wire::WideStringFlag, 0x40000000},
      {24u | wire::WideStringFlag, 0x7FFFFFFF}, {23u | wire::ByteStringFlag, 0x7FFFFFFF},
      {26u | wire::ByteStringFlag, 0x7FFFFFF9}, {22u | wire::ByteStringFlag, 0x7FFFFFF8},
  };
  for (const Case& c : cases) {
    const Bytes b = WordsToBytes({wire::HeaderMagic, 6, 2, 10, c.typeWord, 2, wire::TypesEndMarker,
                                  c.length, 7, wire::TrailerMagic});
    Decoded d;
    ASSERT_EQ(d.Feed(b), DecodeResult::Complete) << std::hex << c.typeWord << " " << c.length;
    ASSERT_EQ(d.message.paramCount, 1u) << std::hex << c.length;
    EXPECT_EQ(d.message.params[0].value, 7) << std::hex << c.length;
  }
}

TEST(WireFormat, NoValueIsReadBeyondTheDeclaredTotal) {
  // A string whose length runs past T is skipped; its data word then stands where the
  // trailer should, so the message is refused instead of swallowing the next one's bytes.
  Bytes lying = EncodeMessage(MessageId::BrokerRequest, {MakeWStringParam(u"ab")});
  // The WString "ab" fills one data word, and its length sits at word 6.
  PutWord(lying, 6, 8);  // 8 units = 2 data words, but T leaves room for 1
  const Bytes next = EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1)});
  Decoded d;
  // A valid message follows at once, so a decoder that read past the total would find real words
  // to swallow instead of stalling.
  EXPECT_EQ(d.Feed(Concat(lying, next)), DecodeResult::Invalid);

  // T too small for one value word per parameter plus the trailer.
  Bytes shortTotal =
      EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1), MakeInt32Param(2)});
  // Two Int32s need 4 + 2 + 1 + 2 + 1 = 10 words. Declaring 9 leaves no room for the trailer after
  // the second value.
  PutWord(shortTotal, 3, WordAt(shortTotal, 3) - 1);
  Decoded d2;
  EXPECT_EQ(d2.Feed(Concat(shortTotal, next)), DecodeResult::Invalid);

  // T that covers the values but not the string data after them.
  Bytes shortString =
      EncodeMessage(MessageId::BrokerRequest, {MakeInt32Param(1), MakeWStringParam(u"abcdefgh")});
  // "abcdefgh" is 8 units, 16 bytes, two data words. The full message is 12 words, and declaring
  // 10 leaves only the trailer after the length word.
  PutWord(shortString, 3, WordAt(shortString, 3) - 2);
  Decoded d3;
  EXPECT_EQ(d3.Feed(Concat(shortString, next)), DecodeResult::Invalid);
}

TEST(WireFormat, TotalLargerThanTheMessageWaitsForMoreBytes) {
  Bytes b = OneParam();
  // 100 words are promised but only 8 have arrived, so the decoder waits rather than refusing.
  PutWord(b, 3, 100);
  Decoded d;
  EXPECT_EQ(d.Feed(b), DecodeResult::NeedMore);
}

TEST(WireFormat, TwentyParametersAreTheMostAMessageCarries) {
  // 20 parameters need 4 + 20 + 1 + 20 + 1 = 46 words.
  std::vector<MsgParam> params(20, MakeInt32Param(3));
  Decoded d;
  ASSERT_EQ(d.Feed(EncodeMessage(MessageId::BrokerRequest, params)), DecodeResult::Complete);
  EXPECT_EQ(d.message.paramCount, 20u);
}

}  // namespace

}  // namespace vantrel
