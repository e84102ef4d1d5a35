/*
 * Converts between UTF-16 text and numbers, lists ended by U+0000 and lowercase hex, without the C
 * runtime. Both number parsers share ParseDecimal, which skips leading white space, takes one sign
 * and reads digits while noting overflow. The 32-bit parser then clamps in the manner of wcstoll
 * and the 64-bit one saturates or wraps in the manner of wcstoull. Hex encoding writes two units
 * per byte into storage sized beforehand. Decoding refuses odd lengths and any unit that is not a
 * hex digit.
 */
#include "broker/common/text_encodings.h"

#include <limits>

namespace vantrel {

namespace {

// The white space that the C library's wide conversions skip in the "C" locale.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Once overflow is set, magnitude keeps the digits read before it, and callers ignore it.
struct ParsedDecimal {
  bool negative = false;
  bool overflow = false;  // the digits exceed 2^64 - 1
  uint64_t magnitude = 0;
};

ParsedDecimal ParseDecimal(std::u16string_view text) {
  ParsedDecimal out;
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = text[i] - u'0';
    // Tests magnitude * 10 + digit against 2^64 - 1 without overflowing: magnitude
    // 1844674407370955161 with digit 5 gives exactly 2^64 - 1, while digit 6 overflows.
    if (out.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      out.overflow = true;
    } else if (!out.overflow) {
      out.magnitude = out.magnitude * 10 + digit;
    }
  }
  return out;
}

template <class Unsigned>
std::u16string FormatUnsigned(Unsigned value) {
  // 32 units hold the 20 digits of 2^64 - 1. Digits come out lowest first and are reversed below.
  char16_t digits[32];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::u16string out(n, u'0');
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return out;
}

constexpr char16_t HexDigits[] = u"0123456789abcdef";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::u16string FormatUnsigned32(uint32_t value) { return FormatUnsigned(value); }
std::u16string FormatUnsigned64(uint64_t value) { return FormatUnsigned(value); }

uint32_t ParseDwordText(std::u16string_view text) {
  const ParsedDecimal d = ParseDecimal(text);
  constexpr uint64_t maxPositive = std::numeric_limits<int64_t>::max();
  int64_t value;
  if (!d.negative) {
    // As with wcstoll, "9223372036854775808" clamps to INT64_MAX, whose low 32 bits are all ones.
    value = (d.overflow || d.magnitude > maxPositive) ? std::numeric_limits<int64_t>::max()
                                                      : static_cast<int64_t>(d.magnitude);
  } else if (d.overflow || d.magnitude > maxPositive + 1) {
    value = std::numeric_limits<int64_t>::min();
  } else {
    value = static_cast<int64_t>(0 - d.magnitude);  // wraps to the negative value exactly
  }
  // Keeps the low 32 bits, so INT64_MIN gives 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

uint64_t ParseQwordText(std::u16string_view text) {
  const ParsedDecimal d = ParseDecimal(text);
  if (d.overflow) return std::numeric_limits<uint64_t>::max();
  // "-5" gives 2^64 - 5. Overflow wins over the sign, so "-99999999999999999999" gives all ones.
  return d.negative ? 0 - d.magnitude : d.magnitude;
}

std::u16string EncodeList(const std::vector<std::u16string>& items) {
  size_t total = 0;
  // One terminator per item: an empty list gives empty text, and an empty item adds a lone U+0000.
  for (const auto& item : items) total += item.size() + 1;
  std::u16string out;
  out.reserve(total);
  for (const auto& item : items) {
    out += item;
    out.push_back(u'\0');
  }
  return out;
}

std::u16string EncodeHex(const std::vector<uint8_t>& bytes) {
  std::u16string out;
  EncodeHex(bytes, out);
  return out;
}

void EncodeHex(const std::vector<uint8_t>& bytes, std::u16string& out) {
  EncodeHex(bytes.data(), bytes.size(), out);
}

void EncodeHex(const uint8_t* bytes, size_t size, std::u16string& out) {
  // The exact length lets EncodeHexInto fill every unit in place.
  out.resize(size * 2);
  EncodeHexInto(bytes, size, out.data());
}

void EncodeHexInto(const uint8_t* bytes, size_t size, char16_t* out) {
  char16_t* at = out;
  for (size_t i = 0; i < size; ++i) {
    *at++ = HexDigits[bytes[i] >> 4];
    *at++ = HexDigits[bytes[i] & 0x0F];
  }
}

bool DecodeHex(std::u16string_view text, std::vector<uint8_t>& bytes) {
  // An odd length leaves bytes untouched. A bad digit returns with bytes at full length and only
  // partly decoded.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.resize(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Either case is accepted: "A7" and "a7" both give 0xA7.
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace vantrel
