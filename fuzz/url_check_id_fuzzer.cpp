// The URL-check identifier text against a straightforward reference reading.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "broker/urlcheck/http_check.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  // Once a non-digit appears, digitsOnly stays false and the reference stops accumulating.
  bool digitsOnly = !text.empty() && text.size() <= 10;
  unsigned long long reference = 0;
  for (const char16_t c : text) {
    digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    if (digitsOnly) reference = reference * 10 + (c - u'0');
  }
  uint32_t id = 0;
  const bool parsed = ParseHttpCheckId(text, id);
  if (parsed != digitsOnly) std::abort();
  // A ten-digit reference fits in unsigned long long, so saturation is applied here independently
  // of the parser before comparing.
  if (parsed && id != (reference > 0xFFFFFFFFull ? 0xFFFFFFFFu : reference)) std::abort();
  return 0;
}
