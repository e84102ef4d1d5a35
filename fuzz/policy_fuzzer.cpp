// Every access check on arbitrary UTF-16 text; an Allow must keep its promise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "broker/common/protocol.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/registry_policy.h"
#include "broker/policy/url_policy.h"
#include "tests/portable/path_oracle.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::u16string text((size - 1) / 2, u'\0');
  std::memcpy(text.data(), data + 1, text.size() * 2);
  // The first byte splits the text into two paths.
  const size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
  const std::u16string first = text.substr(0, cut), second = text.substr(cut);
  const std::u16string root = u"C:\\Users\\u\\AppData\\Roaming";
  const std::u16string temp = u"C:\\Users\\u\\AppData\\Local\\Temp";

  // Allowed paths are judged by an oracle of their own, not by the checks' normalisers.
  if (CheckAppDataPath(text, root) == AccessDecision::Allow) {
    const auto p = Resolve(text);
    const size_t rootSegments = 5;
    if (!ResolvesUnder(text, root) || p->size() <= rootSegments ||
        (*p)[rootSegments].compare(0, 7, u"vantrel") != 0) {
      std::abort();
    }
  }
  for (int32_t hive = -1; hive <= 2; ++hive) {
    if (CheckRegistryKey(hive, text, true) == AccessDecision::Allow &&
        hive != ToWire(RegistryHive::CurrentUser)) {
      std::abort();
    }
    CheckRegistryKey(hive, text, false);
  }
  if (CheckAppDataWrite(text, root) == AccessDecision::Allow &&
      CheckAppDataPath(text, root) != AccessDecision::Allow) {
    std::abort();
  }
  // An allowed path may always be expanded first: the filter in front of the expansion never
  // changes an answer the check would give.
  if (CheckCopyIn(first, second, temp) == AccessDecision::Allow &&
      (!ResolvesUnder(second, temp) || !MayExpandBeforeCheck(second, temp))) {
    std::abort();
  }
  if (CheckExport(first, second, temp) == AccessDecision::Allow &&
      (!ResolvesUnder(first, temp) || !MayExpandBeforeCheck(first, temp))) {
    std::abort();
  }
  if (CheckHttpUrl(text) == AccessDecision::Allow) {
    for (const char16_t c : text) {
      if (c <= 0x20 || c == u'"' || c == u'\\' || c == 0x7F) std::abort();
    }
  }
  CheckShellOpenTarget(text);
  IsValidValueName(text);
  return 0;
}
