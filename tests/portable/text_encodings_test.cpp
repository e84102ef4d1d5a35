/*
 * Checks the UTF-16 text helpers: decimal formatting, decimal parsing whose unusual results are
 * pinned row by row, NUL-terminated list encoding, and hex encoding with a strict decoder that
 * must round-trip every byte value.
 */
#include <gtest/gtest.h>

#include "broker/common/text_encodings.h"

namespace vantrel {

namespace {

TEST(TextEncodings, DecimalOutput) {
  EXPECT_EQ(FormatUnsigned32(0), u"0");
  EXPECT_EQ(FormatUnsigned32(7), u"7");
  EXPECT_EQ(FormatUnsigned32(4294967295u), u"4294967295");
  EXPECT_EQ(FormatUnsigned64(18446744073709551615ull), u"18446744073709551615");
}

// In every row the qword column is what strtoull gives. The dword column is what strtoll gives,
// saturating at the signed 64-bit limits, cut to its low 32 bits. For example, 9223372036854775808
// saturates to 0x7FFFFFFFFFFFFFFF, whose low half is 0xFFFFFFFF, while 4294967296 fits and cuts to
// 0.
TEST(TextEncodings, DecimalInputFollowsTheCLibraryRules) {
  struct Row {
    std::u16string text;
    uint32_t dword;
    uint64_t qword;
  } rows[] = {
      {u" 42xyz", 42, 42},
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u"-1", 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
      {u"4294967295", 0xFFFFFFFFu, 4294967295ull},
      {u"4294967296", 0, 4294967296ull},
      {u"-2147483648", 0x80000000u, 0xFFFFFFFF80000000ull},
      {u"\t\n+17", 17, 17},
      {u"18446744073709551615", 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
      {u"18446744073709551616", 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
      {u"9223372036854775808", 0xFFFFFFFFu, 9223372036854775808ull},
      {u"-9223372036854775809", 0, 9223372036854775807ull},
      {u"--1", 0, 0},
      {u"\u0661", 0, 0},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const Row& r : rows) {
    // The row's length is streamed to tell failing rows apart.
    EXPECT_EQ(ParseDwordText(r.text), r.dword) << std::u16string_view(r.text).size();
    EXPECT_EQ(ParseQwordText(r.text), r.qword) << std::u16string_view(r.text).size();
  }
}

TEST(TextEncodings, Lists) {
  EXPECT_EQ(EncodeList({}), u"");
  // Each item is followed by one NUL, an empty item included, and nothing extra marks the end of
  // the list, hence 5 units.
  EXPECT_EQ(EncodeList({u"a", u"", u"b"}), std::u16string(u"a\0\0b\0", 5));
}

TEST(TextEncodings, Hex) {
  EXPECT_EQ(EncodeHex({0x00, 0x7F, 0x80, 0xFF}), u"007f80ff");
  EXPECT_EQ(EncodeHex({}), u"");
  std::vector<uint8_t> bytes{1, 2, 3};
  // DecodeHex replaces what the vector held rather than appending to it, and it accepts capitals
  // although EncodeHex writes lowercase.
  ASSERT_TRUE(DecodeHex(u"00ABff", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xAB, 0xFF}));
  ASSERT_TRUE(DecodeHex(u"", bytes));
  EXPECT_TRUE(bytes.empty());
  // Odd length, non-hex letters, a space, a 0x prefix, a sign and characters outside ASCII each
  // make the whole decode fail.
  for (const char16_t* bad : {u"abc", u"0g", u" 1", u"0x", u"+1", u"\uff10\uff10"}) {
    EXPECT_FALSE(DecodeHex(bad, bytes));
  }
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(DecodeHex(EncodeHex(all), bytes));
  EXPECT_EQ(bytes, all);
}

}  // namespace

}  // namespace vantrel
