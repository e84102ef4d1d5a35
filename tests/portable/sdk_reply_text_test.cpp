// The plug-in SDK's reading and writing of the request and reply texts.
#include <gtest/gtest.h>

#include "sdk/src/reply_text.h"

namespace {

using namespace vantrel::text;

// EncodeHex writes two lower-case digits per byte, and an empty buffer gives an empty text even
// with a null pointer. DecodeHex accepts either case and an empty text, and refuses odd lengths,
// non-hex units and digits from other scripts.
TEST(SdkReplyText, HexBothWays) {
  const std::vector<uint8_t> bytes{0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(EncodeHex(bytes.data(), bytes.size()), u"007f80ff");
  EXPECT_EQ(EncodeHex(nullptr, 0), u"");
  struct Case {
    std::u16string text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {u"00ABff", true, {0x00, 0xAB, 0xFF}},
      {u"", true, {}},
      {u"abc", false, {}},
      {u"0g", false, {}},
      {u"0 ", false, {}},
      {u"\u0661\u0662", false, {}},  // digits of another script are not hexadecimal
  };
  for (const Case& c : cases) {
    // out starts as {1, 2}, so a refusal that kept old bytes or a partial result would show up in
    // the comparison.
    std::vector<uint8_t> out{1, 2};
    EXPECT_EQ(DecodeHex(c.text, out), c.ok);
    EXPECT_EQ(out, c.bytes) << "nothing of a refused text is kept";
  }
}

// ParseDecimal accepts only ASCII digits whose value is at most max. A sign, a leading space,
// trailing text or an empty text fails. 4294967296 fails against UINT32_MAX, and twenty nines,
// which pass 64 bits, also fail.
TEST(SdkReplyText, DecimalRepliesAreReadStrictly) {
  struct Case {
    std::u16string text;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {u"0", UINT32_MAX, true, 0},
      {u"4294967295", UINT32_MAX, true, 4294967295u},
      {u"4294967296", UINT32_MAX, false, 0},
      {u"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {u"18446744073709551616", UINT64_MAX, false, 0},
      {u"99999999999999999999", UINT64_MAX, false, 0},
      {u"", UINT64_MAX, false, 0},
      {u"-1", UINT64_MAX, false, 0},
      {u"+1", UINT64_MAX, false, 0},
      {u" 1", UINT64_MAX, false, 0},
      {u"12x", UINT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(ParseDecimal(c.text, c.max, value), c.ok)
        << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(FormatDecimal(0), u"0");
  EXPECT_EQ(FormatDecimal(UINT64_MAX), u"18446744073709551615");
}

// Each element, even an empty one, must end in one NUL: "a\0\0b\0" gives a, an empty element and
// b. An empty text gives an empty list and replaces the old content.
TEST(SdkReplyText, ListsEndEachElementWithOneNul) {
  std::vector<std::u16string> items{u"stale"};
  ASSERT_TRUE(SplitList(std::u16string(u"a\0\0b\0", 5), items));
  EXPECT_EQ(items, (std::vector<std::u16string>{u"a", u"", u"b"}));
  ASSERT_TRUE(SplitList(u"", items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(SplitList(std::u16string(u"a\0b", 3), items)) << "the last element is cut off";
}

// Only lower-case "pending", "http N" or "error N" is accepted, with N a decimal that fits in 32
// bits. An empty N, 99999999999, "HTTP" or any other word fails.
TEST(SdkReplyText, UrlOutcomes) {
  struct Case {
    std::u16string text;
    bool ok;
    UrlState state;
    uint32_t code;
  } cases[] = {
      {u"pending", true, UrlState::Pending, 0},
      {u"http 200", true, UrlState::Http, 200},
      {u"error 12029", true, UrlState::Error, 12029},
      {u"http ", false, UrlState::Pending, 0},
      {u"http 99999999999", false, UrlState::Pending, 0},
      {u"HTTP 200", false, UrlState::Pending, 0},
      {u"done", false, UrlState::Pending, 0},
  };
  for (const Case& c : cases) {
    UrlState state = UrlState::Pending;
    uint32_t code = 0;
    EXPECT_EQ(ParseUrlOutcome(c.text, state, code), c.ok);
    if (c.ok) {
      EXPECT_EQ(state, c.state);
      EXPECT_EQ(code, c.code);
    }
  }
}

}  // namespace
