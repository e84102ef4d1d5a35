/*
 * Wraps the shared hex and decimal helpers and parses the list and URL-outcome texts found in
 * broker replies, each reporting bad input by returning false.
 */
#include "sdk/src/reply_text.h"

#include "broker/common/text_encodings.h"

namespace vantrel::text {

// The same text forms the broker writes and reads.
std::u16string EncodeHex(const uint8_t* data, size_t size) {
  std::u16string out;
  vantrel::EncodeHex(data, size, out);
  return out;
}

bool DecodeHex(const std::u16string& text, std::vector<uint8_t>& bytes) {
  // On failure the output is emptied, so callers never see partly decoded bytes.
  if (vantrel::DecodeHex(text, bytes)) return true;
  bytes.clear();
  return false;
}

std::u16string FormatDecimal(uint64_t value) { return FormatUnsigned64(value); }

bool ParseDecimal(const std::u16string& text, uint64_t max, uint64_t& value) {
  // Twenty digits is the length of the largest 64-bit value; longer text could only fit with
  // leading zeros, and it is refused.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    const uint64_t digit = c - u'0';
    // Overflow is tested before multiplying: with max 255, "255" passes since (255-5)/10 is 25 and
    // v is 25, while "256" fails since (255-6)/10 is 24 and v is 25.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool SplitList(const std::u16string& text, std::vector<std::u16string>& items) {
  items.clear();
  // An empty text is an empty list; any other text must end in U+0000, so the loop never leaves a
  // tail item. For example "a\0\0" gives the items "a" and "".
  if (!text.empty() && text.back() != u'\0') return false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\0') {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return true;
}

bool ParseUrlOutcome(const std::u16string& text, UrlState& state, uint32_t& code) {
  if (text == u"pending") {
    state = UrlState::Pending;
    code = 0;
    return true;
  }
  size_t prefix;
  if (text.rfind(u"http ", 0) == 0) {
    state = UrlState::Http;
    prefix = 5;
  } else if (text.rfind(u"error ", 0) == 0) {
    state = UrlState::Error;
    prefix = 6;
  } else {
    return false;
  }
  uint64_t number = 0;
  // The rest after the prefix must be plain digits, so "http " alone or "http -1" is refused;
  // "error 5" gives Error with code 5, and codes are limited to 32 bits.
  if (!ParseDecimal(text.substr(prefix), UINT32_MAX, number)) return false;
  code = static_cast<uint32_t>(number);
  return true;
}

}  // namespace vantrel::text
