#pragma once
// The one place where UTF-16 text meets the Windows wide-character calls.
#include <string>
#include <string_view>

namespace vantrel {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline const wchar_t* WidePtr(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
// Not terminated: for calls that take a length.
inline const wchar_t* WideData(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}
inline wchar_t* WidePtr(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }
inline std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}
inline std::u16string FromWide(const std::wstring& text) {
  return FromWide(text.data(), text.size());
}

}  // namespace vantrel
