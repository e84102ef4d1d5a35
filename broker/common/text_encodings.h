#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Text forms of numbers, lists and byte blocks in broker requests and replies. Independent of
// the C runtime's locale and of the width of wchar_t.
std::u16string FormatUnsigned32(uint32_t value);
std::u16string FormatUnsigned64(uint64_t value);
// As wcstoll base 10, then the low 32 bits: "-1" and "4294967295" both give all ones.
uint32_t ParseDwordText(std::u16string_view text);
// As wcstoull base 10: saturates at all ones; '-' negates modulo 2^64.
uint64_t ParseQwordText(std::u16string_view text);
// Each element followed by one U+0000; nothing escaped.
std::u16string EncodeList(const std::vector<std::u16string>& items);
std::u16string EncodeHex(const std::vector<uint8_t>& bytes);
// The same into `out`, reusing its storage.
void EncodeHex(const std::vector<uint8_t>& bytes, std::u16string& out);
void EncodeHex(const uint8_t* bytes, size_t size, std::u16string& out);
// Writes exactly 2 * `size` units to `out`.
void EncodeHexInto(const uint8_t* bytes, size_t size, char16_t* out);
bool DecodeHex(std::u16string_view text, std::vector<uint8_t>& bytes);

}  // namespace vantrel
