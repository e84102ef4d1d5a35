#pragma once
// The text forms that requests and replies carry, read and written on the plug-in's side.
// Portable: no Windows header.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::text {

// Two lower-case hexadecimal digits per byte.
std::u16string EncodeHex(const uint8_t* data, size_t size);
// False for an odd length or a character that is not a hexadecimal digit.
bool DecodeHex(const std::u16string& text, std::vector<uint8_t>& bytes);

std::u16string FormatDecimal(uint64_t value);
// Plain decimal digits only, nothing else, within `max`.
bool ParseDecimal(const std::u16string& text, uint64_t max, uint64_t& value);

// Every element of a list reply is followed by one U+0000; false when the last one is not.
bool SplitList(const std::u16string& text, std::vector<std::u16string>& items);

enum class UrlState { Pending, Http, Error };
// "pending", "http N" or "error N".
bool ParseUrlOutcome(const std::u16string& text, UrlState& state, uint32_t& code);

}  // namespace vantrel::text
