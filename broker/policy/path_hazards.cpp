#include "broker/policy/path_hazards.h"

#include <algorithm>
#include <array>

namespace vantrel {

namespace {

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Windows matches COM and LPT with a digit, and with the superscript digits of Latin-1 too.
bool IsPortDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00b9' || c == u'\u00b2' || c == u'\u00b3';
}

bool IsDeviceName(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 6> plain = {u"con", u"prn",    u"aux",
                                                               u"nul", u"conin$", u"conout$"};
  if (std::find(plain.begin(), plain.end(), name) != plain.end()) return true;
  return name.size() == 4 && (name.substr(0, 3) == u"com" || name.substr(0, 3) == u"lpt") &&
         IsPortDigit(name[3]);
}

// The name Windows compares with the device names: up to the first dot (the extension) or
// colon (a stream), without the spaces before it.
std::u16string_view DeviceStem(std::u16string_view component) {
  std::u16string_view stem = component.substr(0, component.find_first_of(u".:"));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  return stem;
}

bool IsDotsAndSpaces(std::u16string_view segment) {
  return segment.find_first_not_of(u". ") == std::u16string_view::npos;
}

template <typename Test>
bool AnySegment(std::u16string_view path, Test test) {
  size_t start = 0;
  while (true) {
    const size_t end = path.find(u'\\', start);
    if (test(path.substr(start, end == std::u16string_view::npos ? end : end - start))) {
      return true;
    }
    if (end == std::u16string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

PathForm FormOfPath(std::u16string_view path) {
  if (path.size() < 3) return PathForm::Other;
  if (IsAsciiLetter(path[0]) && path[1] == u':' && IsSlash(path[2])) return PathForm::Drive;
  if (!IsSlash(path[0]) || !IsSlash(path[1]) || IsSlash(path[2])) return PathForm::Other;
  // \\?\ and \\.\ (and \\? or \\. alone) name the device namespace, not a server.
  const bool deviceForm =
      (path[2] == u'?' || path[2] == u'.') && (path.size() == 3 || IsSlash(path[3]));
  return deviceForm ? PathForm::Other : PathForm::Unc;
}

bool HasDeviceNameComponent(std::u16string_view path) {
  return AnySegment(path, [](std::u16string_view c) { return IsDeviceName(DeviceStem(c)); });
}

bool HasDotDotLikeSegment(std::u16string_view path) {
  return AnySegment(path, [](std::u16string_view s) {
    return IsDotsAndSpaces(s) && std::count(s.begin(), s.end(), u'.') >= 2;
  });
}

}  // namespace vantrel
