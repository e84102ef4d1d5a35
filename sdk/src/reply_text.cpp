#include "sdk/src/reply_text.h"

namespace vantrel::text {

std::u16string EncodeHex(const uint8_t* data, size_t size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::u16string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(static_cast<char16_t>(Digits[data[i] >> 4]));
    out.push_back(static_cast<char16_t>(Digits[data[i] & 0x0F]));
  }
  return out;
}

namespace {
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

bool DecodeHex(const std::u16string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      bytes.clear();
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

std::u16string FormatDecimal(uint64_t value) {
  char16_t digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::u16string out;
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

bool ParseDecimal(const std::u16string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    const uint64_t digit = c - u'0';
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool SplitList(const std::u16string& text, std::vector<std::u16string>& items) {
  items.clear();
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
  if (!ParseDecimal(text.substr(prefix), UINT32_MAX, number)) return false;
  code = static_cast<uint32_t>(number);
  return true;
}

}  // namespace vantrel::text
