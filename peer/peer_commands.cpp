/*
 * Holds the table of vantrel-peer subcommands that each map to one broker request, plus the text
 * helpers the command line and scripts use: number and hive parsing, conversion between UTF-8 and
 * UTF-16, JSON string quoting and splitting a script line into words. FindCommand searches the
 * table by name. The number and hive parsers report failure by returning false and then leave
 * their output untouched.
 */
#include "peer/peer_commands.h"

#include <cstdio>
#include <iterator>

namespace vantrel::peer {

using A = ArgKind;
using K = RequestKind;

// The function-local static is built on first call and lives until exit, so FindCommand can hand
// out pointers into it. Each args list puts the hive first, then what becomes arg1..arg3; the
// session always sends Text and Number as arg3.
const std::vector<CommandSpec>& RequestCommands() {
  // clang-format off
  static const std::vector<CommandSpec> commands = {
      {"ping", K::Ping, {}, "ask the broker for \"pong\""},
      {"get-string", K::GetString, {A::Hive, A::Key, A::Name}, "read a string value"},
      {"set-string", K::SetString, {A::Hive, A::Key, A::Name, A::Text}, "write a string value"},
      {"get-dword", K::GetDword, {A::Hive, A::Key, A::Name}, "read a 32-bit number"},
      {"set-dword", K::SetDword, {A::Hive, A::Key, A::Name, A::Number}, "write a 32-bit number"},
      {"remove-value", K::RemoveValue, {A::Hive, A::Key, A::Name}, "delete a value"},
      {"remove-key", K::RemoveKey, {A::Hive, A::Key}, "delete a key without subkeys"},
      {"remove-tree", K::RemoveTree, {A::Hive, A::Key}, "delete a key and everything below it"},
      {"has-key", K::HasKey, {A::Hive, A::Key}, "test whether a key exists"},
      {"list-keys", K::ListSubkeys, {A::Hive, A::Key}, "list the subkeys of a key"},
      {"list-values", K::ListValues, {A::Hive, A::Key}, "list the values of a key with their text"},
      {"get-qword", K::GetQword, {A::Hive, A::Key, A::Name}, "read a 64-bit number"},
      {"set-qword", K::SetQword, {A::Hive, A::Key, A::Name, A::Number}, "write a 64-bit number"},
      {"read-file", K::ReadAppFile, {A::Path}, "read a file of the vendor folder (shown as hex, or --out FILE)"},
      {"write-file", K::WriteAppFile, {A::Path, A::Text}, "write a file of the vendor folder from hex text (or --from FILE)"},
      {"has-file", K::HasAppFile, {A::Path}, "test whether a file of the vendor folder exists"},
      {"remove-file", K::RemoveAppFile, {A::Path}, "delete a file of the vendor folder"},
      {"shell-open", K::ShellOpen, {A::Path}, "open a document or web address with the shell"},
      {"copy-tree", K::CopyTree, {A::Hive, A::Key, A::Key}, "copy a key tree"},
      {"copy-in", K::CopyFileIn, {A::Path, A::Path}, "copy a file into the exchange folder"},
      {"export", K::ExportFile, {A::Path, A::Path}, "copy a file out of the exchange folder"},
      {"url-check", K::UrlCheckStart, {A::Url}, "check a web address over HTTP (--wait polls until done)"},
      {"url-poll", K::UrlCheckPoll, {A::Id}, "poll a URL check"},
  };
  // clang-format on
  return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& c : RequestCommands()) {
    // Exact, case-sensitive match; the first entry with the name wins, and nullptr means none.
    if (name == c.name) return &c;
  }
  return nullptr;
}

namespace {
// Indexed by BrokerStatus.
constexpr const char* StatusNames[] = {"Success", "NotFound", "Denied", "Failed", "BadRequest"};
// Compilation fails if the table length and BadRequest's wire number plus one ever differ.
static_assert(std::size(StatusNames) == ToWire(BrokerStatus::BadRequest) + 1,
              "one name for each status");
}  // namespace

const char* BrokerStatusName(BrokerStatus status) {
  const int32_t n = ToWire(status);
  // The bounds check covers numbers no status has, such as -1 from a default BrokerReply, which
  // give "Unknown".
  return n >= 0 && n < static_cast<int32_t>(std::size(StatusNames)) ? StatusNames[n] : "Unknown";
}

bool ParseInt32(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  long long v = 0;
  // One leading minus is allowed; a lone "-" is rejected just below.
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Stopping at 2^31 keeps v small yet admits "-2147483648": its magnitude equals the limit,
    // passes here, is negated and fits. "2147483648" also passes here but fails the positive check
    // below.
    if (v > 0x80000000ll) return false;
  }
  if (text[0] == '-') v = -v;
  if (v > 0x7FFFFFFFll) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseUInt32(const std::string& text, uint32_t& value) {
  // At most ten digits keep v below 10^10, so the loop cannot overflow; "4294967296" is then
  // rejected by the range check. No sign is accepted.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseHive(const std::string& text, int32_t& hive) {
  if (text == "hkcu" || text == "HKCU") {
    hive = ToWire(RegistryHive::CurrentUser);
    return true;
  }
  if (text == "hklm" || text == "HKLM") {
    hive = ToWire(RegistryHive::LocalMachine);
    return true;
  }
  // Only the exact all-lower or all-upper names match; anything else, such as "Hkcu", must parse
  // as a number.
  return ParseInt32(text, hive);
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t extra;
    // The lead byte's high bits give the sequence length and its payload bits; a byte fitting none
    // of the four forms becomes U+FFFD and is skipped alone.
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // The last following byte must lie inside the text; a sequence cut off at the end yields one
    // U+FFFD and ends the conversion.
    if (extra != 0 && i + extra >= text.size()) {  // a cut-off sequence at the end
      out.push_back(0xFFFD);
      break;
    }
    // Each following byte adds its low six bits; for C3 A9, cp = (0x03 << 6) | 0x29 = 0xE9.
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    // Code points above 0xFFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate joins a following low surrogate; an unpaired surrogate is encoded on its
    // own as a three-byte sequence.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string JsonString(const std::u16string& text) {
  std::string out = "\"";
  for (const char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      // Quotes toggle grouping anywhere in a word and are dropped, so a"b c"d gives the single
      // word ab cd, and "" gives an empty word.
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word.push_back(line[++i]);
      } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
        break;
      } else {
        word.push_back(c);
      }
    }
    // An unbalanced quote fails the whole line; words keeps what was split before it.
    if (quoted) return false;
    words.push_back(std::move(word));
  }
  return true;
}

}  // namespace vantrel::peer
