// The text encodings on arbitrary UTF-16 text: hex decodes and re-encodes to the lower-case
// form of its input; numbers never fail.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "broker/policy/access_decision.h"
#include "broker/common/text_encodings.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  std::vector<uint8_t> bytes;
  if (DecodeHex(text, bytes)) {
    if (bytes.size() * 2 != text.size()) std::abort();
    if (EncodeHex(bytes) != AsciiLower(text)) std::abort();
  }
  const uint64_t q = ParseQwordText(text);
  const uint32_t d = ParseDwordText(text);
  if (ParseQwordText(FormatUnsigned64(q)) != q) std::abort();
  if (ParseDwordText(FormatUnsigned32(d)) != d) std::abort();
  const std::vector<uint8_t> raw(data, data + size);
  std::vector<uint8_t> back;
  if (!DecodeHex(EncodeHex(raw), back) || back != raw) std::abort();
  return 0;
}
