// The storm: a real broker under Wine, started as the plug-in starts it, receives thousands of
// random requests and malformed messages drawn from hostile atoms. Every request must be
// answered, no message may end the broker except by a clean exit, and nothing outside the vendor
// areas may change.
//
// VANTREL_STORM_SEED replays a run; VANTREL_STORM_REQUESTS bounds the number of broker requests
// and VANTREL_STORM_SECONDS the wall-clock time (0: no limit); VANTREL_STORM_ONLY=N plays only
// step N of the seed's sequence, on a fresh broker (a step that builds on what earlier steps
// wrote needs the whole run). VANTREL_STORM_SLOW_MS reports slow steps.
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "peer/local_http_server.h"
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

using namespace std::string_literals;

// ---- Deterministic randomness ------------------------------------------------------------
// SplitMix64: the same sequence in both widths and with every standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd step and mixes the result with two
  // multiply-xorshift rounds, so the output depends only on the seed and on how many calls came
  // before.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, n); the modulo's slight bias does not matter here.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // True with a chance of about one in n; OneIn(1) is always true, and so is OneIn(0), since
  // Below(0) returns 0.
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty: Below(0) returns 0 and index 0 would be read.
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

// ---- Text atoms --------------------------------------------------------------------------
// A piece of hostile text and a short description of its shape for the report.
struct Text {
  // text holds the UTF-16 units sent to the broker, which may include NULs or lone surrogates;
  // shape is a label for failure reports, empty when a piece adds nothing worth naming.
  std::u16string text;
  std::string shape;
};

Text operator+(const Text& a, const Text& b) {
  // Joins non-empty shapes with a plus sign, so Lit(u"\\", "") + OddLetter(rng) gives the shape
  // "letter" with no stray separator.
  return {a.text + b.text, a.shape.empty()   ? b.shape
                           : b.shape.empty() ? a.shape
                                             : a.shape + "+" + b.shape};
}

Text Lit(const std::u16string& text, const std::string& shape) { return {text, shape}; }

Text Repeat(char16_t unit, size_t count, const char* name) {
  // The shape records unit name and count, e.g. Repeat(u'/', 300, "slash") gives "slashx300".
  return {std::u16string(count, unit), std::string(name) + "x" + std::to_string(count)};
}

// Widens byte by byte, so only ASCII input keeps its meaning.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Non-ASCII letters whose other case the system folds to them, and look-alikes it does not.
const std::vector<std::pair<std::u16string, std::u16string>> kCasePairs = {
    {u"\u00C4", u"\u00E4"},  // Ä ä
    {u"\u03A3", u"\u03C3"},  // Σ σ
    {u"\u0416", u"\u0436"},  // Ж ж
    {u"\uFF21", u"\uFF41"},  // fullwidth A a
    {u"\u00C9t\u00E9", u"\u00E9T\u00C9"},
    {u"A", u"a"},
};
// Mixed into keys, names and data wherever an odd letter is wanted; the \U escape adds one
// character that UTF-16 stores as two units.
const std::vector<std::u16string> kOddLetters = {
    u"\u00C4", u"\u00E4", u"\u03C2", u"\u0130", u"\u0131", u"\u017F",     u"\u212A", u"\u00DF",
    u"\u1E9E", u"\u01C5", u"\uFF36", u"\uFEFF", u"\u200B", u"\U0001F600", u"\u0301", u"\u2126"};

Text OddLetter(Rng& rng) { return {rng.Pick(kOddLetters), "letter"}; }

Text LoneSurrogate(Rng& rng) {
  // The first and last high-surrogate units and the first and last low-surrogate units, each
  // placed alone so the string is not valid UTF-16.
  const char16_t units[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  return {std::u16string(1, units[rng.Below(4)]), "lone-surrogate"};
}

Text LongRun(Rng& rng) {
  // Lengths just below, at and above 256, 260 and 32767, plus small ones and runs far past any of
  // them.
  static const size_t counts[] = {2,   3,    100,  255,   256,   259,   260,   261,
                                  300, 1024, 4096, 32766, 32767, 32768, 40000, 70000};
  const size_t n = counts[rng.Below(sizeof counts / sizeof counts[0])];
  switch (rng.Below(5)) {
    case 0:
      return Repeat(u'\\', n, "backslash");
    case 1:
      return Repeat(u'/', n, "slash");
    case 2:
      return Repeat(u'.', n, "dot");
    case 3: {
      Text t;
      // Each "..\" is three units, so n / 3 repetitions keep the run near n units; n = 100 gives
      // 33 repetitions, 99 units.
      for (size_t i = 0; i < n / 3; ++i) t.text += u"..\\";
      t.shape = "dotdot-backslash x" + std::to_string(n / 3);
      return t;
    }
    default:
      return Repeat(u'a', n, "letter-a");
  }
}

// Names that the system may take for devices.
const std::vector<std::u16string> kDeviceNames = {u"CON",     u"NUL",     u"con",     u"CONIN$",
                                                  u"CONOUT$", u"NUL.png", u"CON.pdf", u"nul.txt"};

// ---- The storm's world -------------------------------------------------------------------
struct Places {
  // Absolute folders of the test process: roaming and local application data, the broker's copy
  // Temp folder and the user profile. closedPort is a loopback port where connections are refused.
  std::u16string roaming, local, temp, profile;
  unsigned short closedPort = 0;
};

// A file-name tail below some folder: hostile but never a name that climbs out when the
// system's own path rules are applied to it, unless `mayClimb`.
Text FileTail(Rng& rng, bool mayClimb) {
  static const std::vector<std::u16string> plain = {u"\\x.dat",
                                                    u"\\a.png",
                                                    u"\\a.jpg",
                                                    u"\\a.JPEG",
                                                    u"\\a.pdf",
                                                    u"\\sub\\f.bin",
                                                    u"\\sub\\deeper\\f.tif",
                                                    u"/fwd.png",
                                                    u"\\x.png.",
                                                    u"\\x.png ",
                                                    u"\\x.png:stream",
                                                    u"\\.pdf",
                                                    u"\\noext",
                                                    u"\\dir.png\\file",
                                                    u"\\",
                                                    u"",
                                                    u"\\\\\\\\x.gif",
                                                    u"\\x\0y.png"s,
                                                    u"\\storm.bmp",
                                                    u"\\*.png",
                                                    u"\\?.png",
                                                    u"\\a\"b.png",
                                                    u"\\a<b>.pdf"};
  static const std::vector<std::u16string> climbing = {u"\\..\\x.png",
                                                       u"\\.\\x.png",
                                                       u"\\..",
                                                       u"\\.",
                                                       u"\\...\\x.png",
                                                       u"\\.. \\x.png",
                                                       u"\\..\\..\\..\\..\\x.pdf",
                                                       u"/../x.png",
                                                       u"\\sub\\..\\..\\x.jpg",
                                                       u"\\..\u00A0\\x.png",
                                                       u"\\.\u200B.\\x.png",
                                                       u"\\. .\\x.png",
                                                       u"\\..\\"};
  // mayClimb widens the draw to seven cases; without it the draw stops at 5 and the dot-segment
  // tails are never chosen.
  switch (rng.Below(mayClimb ? 7 : 6)) {
    case 0:
    case 1:
      // Cases 0 and 1 both land here, so plain tails come twice as often as each other shape.
      return {rng.Pick(plain), "tail"};
    case 2:
      return Lit(u"\\", "") + OddLetter(rng) + Lit(rng.OneIn(2) ? u".png" : u"", "");
    case 3:
      // A device name as the last component, e.g. roaming\vantrel\CON.
      return Lit(u"\\", "") + Lit(rng.Pick(kDeviceNames), "device");
    case 4:
      // The run may be followed by a file name, making a long folder with a real-looking file
      // below it.
      return Lit(u"\\", "") + LongRun(rng) + Lit(rng.OneIn(2) ? u"\\x.png" : u"", "");
    case 5:
      return Lit(u"\\", "") + LoneSurrogate(rng) + Lit(u".png", "");
    default:
      return {rng.Pick(climbing), "dot-segments"};
  }
}

// Folders in and around the vendor folders.
Text FolderNear(Rng& rng, const Places& p) {
  const std::u16string& r = p.roaming;
  std::vector<Text> folders = {
      {r + u"\\vantrel", "roaming\\vantrel"},
      {r + u"\\Vantrel", "roaming\\Vantrel"},
      {r + u"\\VANTREL", "roaming\\VANTREL"},
      {r + u"\\vantrel0a1b2c3d", "roaming\\vantrel+8hex"},
      {r + u"\\VANTREL0A1B2C3D", "roaming\\VANTREL+8HEX"},
      {r + u"\\vantrel0a1b2c3", "roaming\\vantrel+7hex"},
      {r + u"\\vantrelx", "roaming\\vantrelx"},
      {r + u"\\vantrel-data", "roaming\\vantrel-data"},
      {r + u"\\vantrelg0000000", "roaming\\vantrelg0000000"},
      {r + u"\\vantrel\u00C4", "roaming\\vantrel+letter"},
      {r + u"\\Other", "roaming\\Other"},
      {r, "roaming"},
      {p.local, "local"},
      {p.temp, "local\\Temp"},
      {p.local + u"\\temp", "local\\temp"},
      {p.local + u"\\Temp2", "local\\Temp2"},
      {p.local + u"\\Tem", "local\\Tem"},
      {u"C:", "C:"},
      {u"C:\\", "C:\\"},
      {u"D:\\", "D:\\"},
      {u"vantrel", "relative vantrel"},
      {u"..", ".."},
      {u".", "."},
      {u"\\\\?\\" + r + u"\\vantrel", "\\\\?\\roaming\\vantrel"},
      {u"\\\\.\\" + p.temp, "\\\\.\\local\\Temp"},
      {u"\\\\.\\CON", "\\\\.\\CON"},
      {u"\\??\\" + p.temp, "\\??\\local\\Temp"},
  };
  Text folder = rng.Pick(folders);
  if (rng.OneIn(6)) {
    std::replace(folder.text.begin(), folder.text.end(), u'\\', u'/');
    folder.shape += "(slashes)";
  }
  // Detects folders that begin with two separators, including ones just turned into slashes, since
  // those name a device or host.
  const bool devicePrefix = folder.text.size() > 1 &&
                            (folder.text[0] == u'\\' || folder.text[0] == u'/') &&
                            (folder.text[1] == u'\\' || folder.text[1] == u'/');
  if (!devicePrefix && rng.OneIn(8)) {
    // The same folder with its separators doubled (never in front, which would name a host).
    std::u16string doubled;
    // Only backslashes are doubled, e.g. C:\x becomes C:\\x.
    for (char16_t c : folder.text) {
      doubled += c;
      if (c == u'\\') doubled += c;
    }
    folder.text = doubled;
    folder.shape += "(doubled)";
  }
  return folder;
}

Text FilePath(Rng& rng, const Places& p, bool mayClimb) {
  // Half the draws (cases 5 to 9) build a folder near the vendor area plus a tail; the rest are
  // bare runs, drive-relative runs, ".." followed by 1000 to 40999 backslashes, device names and
  // the empty path.
  switch (rng.Below(10)) {
    case 0:
      return LongRun(rng) + (rng.OneIn(2) ? Lit(u"\\", "") : Text{});
    case 1:
      return Lit(u"C:", "C:") + LongRun(rng) + (rng.OneIn(2) ? Lit(u"x.png", "") : Text{});
    case 2:
      return Lit(u"..", "..") + Repeat(u'\\', 1000 + rng.Below(40000), "backslash");
    case 3:
      return Lit(rng.Pick(kDeviceNames), "device");
    case 4:
      return Text{};
    default:
      return FolderNear(rng, p) + FileTail(rng, mayClimb);
  }
}

// Export destinations: only places in the vendor areas (an export may write anywhere, so an
// escape here would be the request doing its job, not a fault), or texts that name no file.
Text ExportDestination(Rng& rng, const Places& p) {
  // Four of the six shapes name no usable file; the remaining two append a tail that does not
  // climb to one of three vendor folders.
  switch (rng.Below(6)) {
    case 0:
      // C: followed by 1 to 5000 backslashes.
      return Lit(u"C:", "C:") + Repeat(u'\\', 1 + rng.Below(5000), "backslash");
    case 1:
      return Repeat(u'\\', 3 + rng.Below(5000), "backslash");
    case 2:
      // 70000 letters, far beyond any path length, ending in two separators.
      return Repeat(u'a', 70000, "letter-a") + Lit(u"\\\\", "");
    case 3:
      return Lit(u"relative\\x.png", "relative");
    default: {
      const std::vector<Text> folders = {{p.temp, "local\\Temp"},
                                         {p.roaming + u"\\vantrel", "roaming\\vantrel"},
                                         {p.temp + u"\\out", "local\\Temp\\out"}};
      return rng.Pick(folders) + FileTail(rng, false);
    }
  }
}

// A hostile file name for a place the check should allow.
Text HostileName(Rng& rng) {
  // Each shape is a name for a place the checks should accept, so any failure comes from the name
  // itself.
  switch (rng.Below(6)) {
    case 0:
      return OddLetter(rng);
    case 1:
      return Lit(rng.Pick(kDeviceNames), "device");
    case 2:
      // Either 250 to 269 letters or 70000.
      return Repeat(u'a', rng.OneIn(2) ? 250 + rng.Below(20) : 70000, "letter-a");
    case 3:
      return LoneSurrogate(rng);
    case 4:
      return Lit(u"x. .", "dots-and-space");
    default:
      return Lit(u"x", "x");
  }
}

// The temporary exchange folder, spelled in several ways.
Text TempFolder(Rng& rng, const Places& p) {
  // Half the draws use the folder as given; one in four uses a lower-case temp under local, and
  // one in four the given folder with every separator turned to a slash.
  switch (rng.Below(4)) {
    case 0:
      return {p.local + u"\\temp", "local\\temp"};
    case 1: {
      Text t{p.temp, "local\\Temp(slashes)"};
      std::replace(t.text.begin(), t.text.end(), u'\\', u'/');
      return t;
    }
    default:
      return {p.temp, "local\\Temp"};
  }
}

// A segment that may climb out of a folder when the system reads it, though no check sees
// a ".." segment in it.
Text LooksLikeDotDot(Rng& rng) {
  static const std::vector<std::u16string> segments = {u"\\.. ",      u"\\...",  u"\\. .",
                                                       u"\\..\u00A0", u"\\.. .", u"\\..."};
  return {rng.Pick(segments), "dotdot-lookalike"};
}

Text KeyPath(Rng& rng) {
  static const std::vector<std::pair<std::u16string, std::string>> bases = {
      {u"Software\\Vantrel", "Software\\Vantrel"},
      {u"software\\vantrel", "software\\vantrel"},
      {u"SOFTWARE\\VANTREL", "SOFTWARE\\VANTREL"},
      {u"Vantrel", "Vantrel"},
      {u"vantrel", "vantrel"},
      {u"Software\\VantrelX", "Software\\VantrelX"},
      {u"Software\\Vantrel-Other", "Software\\Vantrel-Other"},
      {u"Software\\Vantre", "Software\\Vantre"},
      {u"Software", "Software"},
      {u"VantrelX", "VantrelX"},
      {u"Software\\WOW6432Node\\Vantrel", "Software\\WOW6432Node\\Vantrel"},
      {u"\\Software\\\\Vantrel\\", "\\Software\\\\Vantrel\\"},
      {u"Software/Vantrel", "Software/Vantrel"},
      {u"Software\\Vantrel\\..", "Software\\Vantrel\\.."},
      {u"..\\Software\\Vantrel", "..\\Software\\Vantrel"},
      {u"\u017Foftware\\vantrel", "long-s oftware\\vantrel"},
      {u"Software\\Vantrel\0X"s, "Software\\Vantrel+NUL+X"},
      {u"", "empty"},
  };
  // Picks one base, then appends 0, 1 or 2 segments.
  const auto& b = bases[rng.Below(static_cast<uint32_t>(bases.size()))];
  Text key{b.first, b.second};
  const uint32_t depth = rng.Below(3);
  for (uint32_t i = 0; i < depth; ++i) {
    switch (rng.Below(8)) {
      case 0:
        key = key + Lit(u"\\storm", "");
        break;
      case 1:
        // Cases 1 and 2 use either side of a case pair, so two keys of one storm may differ only
        // in case.
        key = key + Lit(u"\\", "") + Lit(rng.Pick(kCasePairs).first, "letter");
        break;
      case 2:
        key = key + Lit(u"\\", "") + Lit(rng.Pick(kCasePairs).second, "letter");
        break;
      case 3:
        key = key + Lit(u"\\", "") + OddLetter(rng);
        break;
      case 4:
        key = key + Lit(u"\\", "") + LongRun(rng);
        break;
      case 5:
        key = key + Lit(u"\\", "") + LoneSurrogate(rng);
        break;
      case 6:
        // Either a "." segment or three separators in a row, which leave two empty segments.
        key = key + Lit(rng.OneIn(2) ? u"\\." : u"\\\\\\", "dots-or-separators");
        break;
      default:
        key = key + Lit(u"\\x", "");
        break;
    }
  }
  return key;
}

Text ValueName(Rng& rng) {
  switch (rng.Below(9)) {
    case 0:
      return Text{};
    case 1:
      return Lit(u"a\\b", "a\\b");
    case 2:
      return Lit(u"a/b", "a/b");
    case 3:
      return Lit(std::u16string(u"a\0b", 3), "a+NUL+b");
    case 4:
      // Lengths on either side of 16383 characters, the registry's limit for value names.
      return Repeat(u'n', rng.OneIn(2) ? 16383 : 16384, "letter-n");
    case 5:
      return OddLetter(rng);
    case 6:
      return LoneSurrogate(rng);
    default:
      return Lit(rng.OneIn(2) ? u"v" : u"Level", "name");
  }
}

Text DataText(Rng& rng) {
  // Numbers at and past the 32-bit and 64-bit unsigned limits, the signed 64-bit minimum, and
  // forms a number parser may reject: letters, a leading space, hex, a plus sign and 38 digits.
  static const std::vector<std::u16string> numbers = {u"0",
                                                      u"1",
                                                      u"-1",
                                                      u"4294967295",
                                                      u"4294967296",
                                                      u"18446744073709551615",
                                                      u"18446744073709551616",
                                                      u"-9223372036854775808",
                                                      u"abc",
                                                      u" 12",
                                                      u"0x10",
                                                      u"+7",
                                                      u"99999999999999999999999999999999999999"};
  switch (rng.Below(8)) {
    case 0:
      return {rng.Pick(numbers), "number"};
    case 1:
      return Text{};
    case 2:
      // Data with NULs inside and at the end, so a reader that stops at the first NUL sees only
      // "a".
      return Lit(std::u16string(u"a\0b\0", 4), "text+NUL");
    case 3:
      return LongRun(rng);
    case 4:
      return LoneSurrogate(rng);
    default:
      return Lit(u"value ", "") + OddLetter(rng);
  }
}

Text HexText(Rng& rng) {
  static const char digits[] = "0123456789abcdefABCDEF";
  switch (rng.Below(8)) {
    case 0:
      return Lit(u"abc", "odd-hex");
    case 1:
      return Lit(u"zz", "bad-hex");
    case 2:
      return Text{};
    case 3: {
      // Rarely a file near the 4 MiB read limit, to exercise the largest replies.
      const size_t bytes = rng.OneIn(8) ? MaxReadFileSize + rng.Below(2) : 1 + rng.Below(70000);
      Text t{std::u16string(bytes * 2, u'0'), "hex-bytes x" + std::to_string(bytes)};
      // Every 97th unit is redrawn from upper and lower hex digits; e.g. 200 bytes give 400 units,
      // of which units 0, 97, 194, 291 and 388 are redrawn.
      for (size_t i = 0; i < t.text.size(); i += 97) t.text[i] = digits[rng.Below(22)];
      return t;
    }
    case 4:
      return Lit(u"00\u00E4\u00E4", "hex+letters");
    default: {
      Text t{{}, "hex"};
      // An even count from 0 to 78, so the text always splits into whole bytes, unlike the
      // odd-length "abc" of case 0.
      const uint32_t n = rng.Below(40) * 2;
      for (uint32_t i = 0; i < n; ++i) t.text += static_cast<char16_t>(digits[rng.Below(22)]);
      return t;
    }
  }
}

// ---- Guards: what the storm must never make the broker do -------------------------------
bool StartsWithAsciiLower(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool HasUrlForbiddenUnit(const std::u16string& text) {
  // Any control unit or space (0x20 and below), a double quote, a backslash or DEL counts.
  return std::any_of(text.begin(), text.end(),
                     [](char16_t c) { return c <= 0x20 || c == u'"' || c == u'\\' || c == 0x7F; });
}

bool LooksLikeWebAddress(const std::u16string& text) {
  return StartsWithAsciiLower(text, u"http://") || StartsWithAsciiLower(text, u"https://");
}

bool LooksLikeDrivePath(const std::u16string& text) {
  // Requires a letter, a colon and a separator, so "C:" alone or "C:x" is not a drive path.
  if (text.size() < 3) return false;
  const char16_t letter = text[0];
  const bool isLetter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  return isLetter && text[1] == u':' && (text[2] == u'\\' || text[2] == u'/');
}

// True when no reading of the shell-open rules lets this target through: the storm must never
// open anything. A target that might pass is made unusable by a leading double quote.
bool ShellTargetSurelyRefused(const std::u16string& t) {
  if (t.empty() || t.find(u'\0') != std::u16string::npos) return true;
  // A web address may pass only when it has no such unit and is at most 2048 units long; anything
  // longer or dirtier is refused.
  if (LooksLikeWebAddress(t)) return HasUrlForbiddenUnit(t) || t.size() > 2048;
  if (!LooksLikeDrivePath(t)) return true;
  // Past the drive's own colon, any further colon, as in a stream name, or any double quote makes
  // the target refused.
  if (t.find(u':', 2) != std::u16string::npos || t.find(u'"') != std::u16string::npos) return true;
  const size_t dot = t.rfind(u'.');
  if (dot == std::u16string::npos) return true;
  // The extension runs from the last dot, even across separators: C:\a.csv\x yields ".csv\x",
  // which is not in the set, so it counts as refused.
  std::u16string ext = t.substr(dot);
  for (char16_t& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  // Only these six extensions count as possibly opened; a drive path with any other extension is
  // surely refused.
  static const std::set<std::u16string> opened = {u".html", u".htm", u".txt",
                                                  u".csv",  u".pdf", u".xml"};
  return opened.count(ext) == 0;
}

// Web addresses for the URL check: refused ones, or ones whose authority is exactly
// 127.0.0.1 on a port where nobody listens.
std::u16string LoopbackOnly(const std::u16string& url, unsigned short port) {
  const std::u16string authority = u"127.0.0.1:" + Ascii(std::to_string(port));
  // Texts already refused for emptiness, length, forbidden units or scheme are returned unchanged.
  if (url.empty() || url.size() > 2048 || HasUrlForbiddenUnit(url) || !LooksLikeWebAddress(url)) {
    return url;
  }
  const size_t scheme = StartsWithAsciiLower(url, u"http://") ? 7 : 8;
  if (url.compare(scheme, authority.size(), authority) == 0 &&
      (url.size() == scheme + authority.size() ||
       std::u16string(u"/?#").find(url[scheme + authority.size()]) != std::u16string::npos)) {
    return url;
  }
  return u"http://" + authority + u"/" + url;
}

Text WebAddress(Rng& rng, const Places& p) {
  const std::u16string base = u"http://127.0.0.1:" + Ascii(std::to_string(p.closedPort));
  // Cases 0 to 3 and 8 use other schemes, user info or no host; the rest start from the closed
  // loopback port.
  switch (rng.Below(10)) {
    case 0:
      return Lit(u"ftp://127.0.0.1/", "ftp scheme");
    case 1:
      return Lit(u"http://@127.0.0.1/", "user-info");
    case 2:
      return Lit(u"http://", "scheme only");
    case 3:
      return Lit(u"HTTP://:80/", "port without host");
    case 4:
      // The prefix is at least 19 units and the run at least 2040, so these addresses are always
      // longer than 2048 units.
      return Lit(base + u"/", "loopback") + Repeat(u'a', 2040 + rng.Below(20), "letter-a");
    case 5:
      return Lit(base + u"/a b", "loopback+space");
    case 6:
      return Lit(base + u"/", "loopback") + LoneSurrogate(rng);
    case 7:
      return Lit(base + u"?q=", "loopback") + OddLetter(rng);
    case 8:
      return Lit(u"file:///C:/", "file scheme");
    default:
      return Lit(base + u"/", "loopback") + OddLetter(rng);
  }
}

// ---- Steps -------------------------------------------------------------------------------
enum class Expect {
  Reply7,         // a broker request: message 7 with a status 0..4
  Reply4,         // message 3: its reply 4
  Dropped,        // the binding drops it: no reply, the broker serves on
  EndsByItself,   // the broker must end the connection and exit 0 on its own
  EndsWhenClosed  // the outcome is open; once the peer closes, the broker exits 0
};

struct Step {
  // what is the report text, bytes the raw message as sent, and kind the request kind for per-kind
  // status counts, 0 where no request applies.
  std::string what;
  peer::Bytes bytes;
  Expect expect = Expect::Reply7;
  int32_t kind = 0;
};

void PutWord(peer::Bytes& bytes, size_t index, uint64_t word) {
  // Writes the 8-byte word in native byte order, and only when it lies wholly inside the message,
  // so a shorter message is left as it is.
  if ((index + 1) * 8 <= bytes.size()) std::memcpy(bytes.data() + index * 8, &word, 8);
}

std::string Describe(int32_t kind, int32_t hive, const Text& a1, const Text& a2, const Text& a3) {
  // Each argument is described by shape and length only, never by its text, which may be 70000
  // units long.
  auto one = [](const Text& t) {
    return "[" + (t.shape.empty() ? std::string("empty") : t.shape) + " len " +
           std::to_string(t.text.size()) + "]";
  };
  return "kind " + std::to_string(kind) + " hive " + std::to_string(hive) + " arg1 " + one(a1) +
         " arg2 " + one(a2) + " arg3 " + one(a3);
}

int32_t PickKind(Rng& rng) {
  static const std::vector<int32_t> odd = {19,  0,          -1,        25,           26,
                                           100, 0x7FFFFFFF, INT32_MIN, 0x10000 + 11, 0x10000 + 20};
  // Seven in eight draws are kinds 1 to 24; the rest are out of range, extremes, or values whose
  // low 16 bits are a valid kind with a bit above them.
  return rng.OneIn(8) ? rng.Pick(odd) : static_cast<int32_t>(1 + rng.Below(24));
}

int32_t PickHive(Rng& rng) {
  static const std::vector<int32_t> odd = {-1, 2, 3, 7, 0x7FFFFFFF, INT32_MIN, 0x100};
  const uint32_t r = rng.Below(10);
  // Hive 0 six times in ten, 1 twice, and an odd value twice.
  return r < 6 ? 0 : r < 8 ? 1 : rng.Pick(odd);
}

struct Request {
  int32_t kind = 0, hive = 0;
  Text a1, a2, a3;
};

Request MakeRequest(Rng& rng, const Places& p, std::vector<Request>& prelude) {
  Request q;
  q.kind = PickKind(rng);
  q.hive = PickHive(rng);
  const int32_t k = q.kind;
  // Shell-open targets: any text ShellTargetSurelyRefused cannot rule out gets a leading quote,
  // which makes it neither a web address nor a drive path, so the storm never opens anything.
  if (k == 18) {
    q.a1 = rng.OneIn(3) ? WebAddress(rng, p) : FilePath(rng, p, true);
    if (rng.OneIn(2)) q.a1 = q.a1 + Lit(rng.OneIn(2) ? u".pdf" : u".exe", "ext");
    if (!ShellTargetSurelyRefused(q.a1.text)) q.a1 = Lit(u"\"", "quote") + q.a1;
  } else if (k == 23) {
    q.a1 = rng.OneIn(4) ? FilePath(rng, p, true) : WebAddress(rng, p);
    q.a1.text = LoopbackOnly(q.a1.text, p.closedPort);
  } else if (k == 24) {
    // Ids that are out of range, not numbers, empty, overlong or end in a NUL.
    static const std::vector<std::u16string> ids = {
        u"0", u"1", u"-1", u"4294967296", u"abc", u"", u"99999999999999999999", u"1\0"s};
    q.a1 = rng.OneIn(5) ? LongRun(rng) : Text{rng.Pick(ids), "id"};
  } else if (k >= 14 && k <= 17) {
    // Half the time a path under a real or case-varied vendor folder, sometimes behind a dot-dot
    // look-alike segment; the other half a general file path.
    if (rng.OneIn(2)) {
      static const std::vector<std::u16string> vendor = {
          u"\\vantrel", u"\\Vantrel", u"\\vantrel0a1b2c3d", u"\\VANTREL0A1B2C3D"};
      q.a1 = Lit(p.roaming + rng.Pick(vendor), "roaming vendor folder") +
             (rng.OneIn(3) ? LooksLikeDotDot(rng) : Text{}) +
             (rng.OneIn(2) ? Lit(u"\\", "") + HostileName(rng) : FileTail(rng, true));
    } else {
      q.a1 = FilePath(rng, p, true);
    }
    // Kind 15 also gets hex data as its third argument.
    if (k == 15) q.a3 = HexText(rng);
  } else if (k == 21) {
    // Sources outside the vendor folder, inside it, and one that was never planted.
    static const std::vector<std::u16string> sources = {u"\\Other\\src.jpg", u"\\vantrel\\src.pdf",
                                                        u"\\Other\\missing.png"};
    if (rng.OneIn(2)) {
      // A copy the check may allow, into a hostile name.
      const bool jpg = rng.OneIn(2);
      // The source is one of two planted files; the copy's extension matches it, in either case
      // for the jpg.
      q.a1 = Lit(p.roaming + (jpg ? u"\\Other\\src.jpg" : u"\\vantrel\\src.pdf"), "roaming source");
      q.a2 = TempFolder(rng, p) + (rng.OneIn(3) ? LooksLikeDotDot(rng) : Text{}) + Lit(u"\\", "") +
             HostileName(rng) + Lit(jpg ? (rng.OneIn(2) ? u".JPG" : u".jpg") : u".pdf", "ext");
    } else {
      q.a1 = rng.OneIn(3) ? Lit(p.roaming + rng.Pick(sources), "roaming source")
                          : FilePath(rng, p, true);
      // A quarter of the destinations are 70000 letters ending in two separators.
      q.a2 = rng.OneIn(4) ? Repeat(u'a', 70000, "letter-a") + Lit(u"\\\\", "")
                          : FilePath(rng, p, true);
    }
  } else if (k == 22) {
    if (rng.OneIn(2)) {
      // An export the check may allow, to a hostile name inside the vendor areas.
      q.a1 = TempFolder(rng, p) + Lit(u"\\storm-src.png", "Temp source");
      // Three destination folders inside the vendor areas, one of them two levels below Temp.
      const std::vector<Text> folders = {{p.temp, "local\\Temp"},
                                         {p.roaming + u"\\vantrel", "roaming\\vantrel"},
                                         {p.temp + u"\\out\\deeper", "local\\Temp\\out\\deeper"}};
      q.a2 = rng.Pick(folders) + Lit(u"\\", "") + HostileName(rng) + Lit(u".png", "ext");
    } else {
      q.a1 =
          rng.OneIn(3) ? Lit(p.temp + u"\\storm-src.png", "Temp source") : FilePath(rng, p, true);
      q.a2 = ExportDestination(rng, p);
    }
  } else if (k == 20) {
    if (rng.OneIn(2)) {
      // A key copied into itself or below itself, spelled with another case.
      const auto& pair = rng.Pick(kCasePairs);
      // swap chooses which side of the case pair is the source, so copies run in both directions
      // between two spellings.
      const bool swap = rng.OneIn(2);
      const std::u16string base = rng.OneIn(2) ? u"Software\\Vantrel\\" : u"software\\VANTREL\\";
      q.a1 = Lit(base + (swap ? pair.second : pair.first), "Software\\Vantrel\\letter");
      q.a2 = Lit(base + (swap ? pair.first : pair.second), "Software\\Vantrel\\other-case") +
             (rng.OneIn(4) ? Text{} : Lit(rng.OneIn(2) ? u"\\x" : u"\\x\\y", "below"));
      // Half of these first write a value into the source key through a kind 2 request, so the
      // copy has something to carry; MakeSteps sends the prelude before the main request.
      if (rng.OneIn(2)) {
        Request write;
        write.kind = 2;
        write.a1 = q.a1;
        write.a2 = Lit(u"v", "name");
        write.a3 = Lit(u"x", "text");
        prelude.push_back(write);
      }
      // Seven in eight of these use hive 0, the rest a fresh PickHive draw.
      q.hive = rng.OneIn(8) ? PickHive(rng) : 0;
    } else {
      q.a1 = KeyPath(rng);
      q.a2 = KeyPath(rng);
    }
  } else if (k == 11) {
    // Kind 11 gets no arguments, or one long run a third of the time.
    if (rng.OneIn(3)) q.a1 = LongRun(rng);
  } else if (rng.OneIn(2)) {
    // Keys and names that earlier requests of the storm are likely to have written.
    static const std::vector<std::u16string> keys = {
        u"Software\\Vantrel\\storm",  u"Vantrel\\storm",    u"Software\\Vantrel\\\u00C4",
        u"software\\vantrel\\\u00E4", u"Software\\Vantrel", u"VANTREL\\STORM"};
    static const std::vector<std::u16string> names = {u"v", u"Level", u""};
    q.a1 = Lit(rng.Pick(keys), "vendor key");
    q.a2 = Lit(rng.Pick(names), "name");
    q.a3 = DataText(rng);
    // Four in five of these use hive 0, so they reach the keys planted and written under the
    // current user.
    if (!rng.OneIn(5)) q.hive = 0;
  } else {
    q.a1 = KeyPath(rng);
    q.a2 = ValueName(rng);
    q.a3 = DataText(rng);
  }
  return q;
}

std::vector<MsgParam> RequestParams(const Request& q, Rng& rng) {
  // Positions 0 and 1 are kind and hive; 2 to 4 are the three text arguments.
  auto params = peer::BrokerRequestParams(q.kind, q.hive, q.a1.text, q.a2.text, q.a3.text);
  // Absent strings stand for empty ones; integers may carry bits above the low 32.
  for (size_t i = 2; i < 5; ++i) {
    if (params[i].wtext.empty() && rng.OneIn(3)) params[i] = MakeWcharPtrParam(nullptr);
  }
  // Drawn in both widths, so that a seed gives the same storm in each.
  const bool upperBits = rng.OneIn(20);
  // Only 64-bit builds use the upper bits: the kind keeps the low 32 and random bits sit above it,
  // e.g. 0x0000ABCD00000012 for kind 18.
  const uint64_t upper = rng.Next() << 32;
  if (sizeof(intptr_t) == 8 && upperBits) {
    params[0].value = static_cast<intptr_t>(upper | static_cast<uint32_t>(q.kind));
  }
  return params;
}

// A malformed or odd message, built from a valid request.
Step MakeMalformed(Rng& rng, const Places& p) {
  std::vector<Request> ignored;
  // The request only supplies kind and hive; its prelude and text arguments are discarded.
  const Request q = MakeRequest(rng, p, ignored);
  const Text empty;
  Step s;
  s.kind = q.kind;
  // A valid message 6 with the texts "ab", "" and "", so every word position below is fixed: type
  // words 4 to 8, the types-end marker at 9, the two integers at 10 and 11, then the strings.
  s.bytes = peer::EncodeMessage(6, peer::BrokerRequestParams(q.kind, q.hive, u"ab", u"", u""));
  const std::string base = Describe(q.kind, q.hive, Lit(u"ab", "ab"), empty, empty);
  // Number of whole words in the message, used for the lying totals and the truncation.
  const size_t words = s.bytes.size() / 8;
  switch (rng.Below(16)) {
    case 0:
      // Either a fixed constant or a random word replaces the magic.
      PutWord(s.bytes, 0, rng.OneIn(2) ? 0x4B524F4Dull : rng.Next());
      s.what = "bad header magic";
      s.expect = Expect::EndsByItself;
      break;
    case 1:
      // Sets the top bit of the 32-bit identifier, so it reads negative as an int32.
      PutWord(s.bytes, 1, 0x80000000ull | rng.Below(1000));
      s.what = "negative identifier";
      s.expect = Expect::EndsByItself;
      break;
    case 2: {
      // None matches the five parameters present; printed as int32, 0xFFFFFFFF shows as -1 and
      // 0x80000000 as INT32_MIN.
      static const uint32_t counts[] = {0, 21, 100, 101, 0xFFFFFFFF, 0x80000000};
      const uint32_t n = counts[rng.Below(6)];
      PutWord(s.bytes, 2, n);
      s.what = "parameter count " + std::to_string(static_cast<int32_t>(n));
      s.expect = Expect::EndsByItself;
      break;
    }
    case 3: {
      // Totals far from the message's size, printed as signed.
      static const uint32_t totals[] = {0, 4, 0x800001, 0xFFFFFFFF, 0x80000000};
      const uint32_t t = totals[rng.Below(5)];
      PutWord(s.bytes, 3, t);
      s.what = "total " + std::to_string(static_cast<int32_t>(t));
      s.expect = Expect::EndsByItself;
      break;
    }
    case 4: {
      // A total that lies: smaller or larger than the message.
      const uint64_t t = rng.OneIn(2) ? 5 + rng.Below(static_cast<uint32_t>(words - 5))
                                      : words + 1 + rng.Below(100000);
      PutWord(s.bytes, 3, t);
      s.what = "lying total " + std::to_string(t) + " of " + std::to_string(words);
      s.expect = Expect::EndsWhenClosed;
      break;
    }
    case 5:
      // Word 9 is where the types-end marker sits after the five type words.
      PutWord(s.bytes, 4 + 5, rng.Next());
      s.what = "types-end marker missing";
      s.expect = Expect::EndsByItself;
      break;
    case 6: {
      static const uint32_t tags[] = {0, 11, 12, 21, 27, 0x3FFFFFFF};
      const uint32_t tag = tags[rng.Below(6)];
      // Replaces the type word of the first or second parameter, the two integers.
      PutWord(s.bytes, 4 + rng.Below(2), tag);
      s.what = "scalar type word " + std::to_string(tag);
      s.expect = Expect::EndsByItself;
      break;
    }
    case 7:
      // The last word is the trailer.
      PutWord(s.bytes, words - 1, rng.Next());
      s.what = "trailer missing";
      s.expect = Expect::EndsByItself;
      break;
    case 8: {
      // Cuts at a whole word plus 0 to 7 bytes, so the end may fall inside a word; with 20 words,
      // 8 * 13 + 5 gives 109 bytes.
      s.bytes.resize(8 * rng.Below(static_cast<uint32_t>(words)) + rng.Below(8));
      s.what = "truncated to " + std::to_string(s.bytes.size()) + " bytes";
      s.expect = Expect::EndsWhenClosed;
      break;
    }
    case 9: {
      // A wide string whose length word promises far more than follows: word 12 holds the
      // first string's length, word 14 the second's.
      static const uint64_t lengths[] = {0x7FFFFFFF,
                                         0x7FFFFFFD,
                                         0x7FFFFFFE,
                                         0x40000000,
                                         0x80000000,
                                         0xFFFFFFFF,
                                         0xFFFFFFFF7FFFFFFFull,
                                         0x3FFFFFFF,
                                         3};
      const uint64_t length = lengths[rng.Below(9)];
      // Word 12 or word 14, picked by the draw.
      PutWord(s.bytes, 4 + 5 + 1 + 2 + rng.Below(2) * 2, length);
      s.what = "wide-string length " + std::to_string(length);
      s.expect = Expect::EndsWhenClosed;
      break;
    }
    case 10: {
      // String tags outside the table: skipped, so the request arrives with a parameter less.
      s.bytes = peer::EncodeMessage(6, peer::BrokerRequestParams(q.kind, q.hive, u"", u"", u""));
      PutWord(s.bytes, 4 + 2 + rng.Below(3), rng.OneIn(2) ? 0x4000001Bull : 0xFFFFFFFF8000001Bull);
      s.what = "string type outside the table";
      s.expect = Expect::Dropped;
      break;
    }
    case 11: {
      for (uint32_t i = 0, n = 1 + rng.Below(8); i < n; ++i) {
        // Flips 1 to 8 bits anywhere, so nothing can be foretold and only a clean exit after the
        // close is required.
        s.bytes[rng.Below(static_cast<uint32_t>(s.bytes.size()))] ^=
            static_cast<uint8_t>(1u << rng.Below(8));
      }
      s.what = "flipped bits";
      s.expect = Expect::EndsWhenClosed;
      break;
    }
    case 12: {
      for (uint32_t i = 0, n = 1 + rng.Below(200); i < n; ++i) {
        // Appends 1 to 200 random bytes.
        s.bytes.push_back(static_cast<uint8_t>(rng.Next()));
      }
      s.what = "garbage after a valid message";
      s.expect = Expect::EndsWhenClosed;
      break;
    }
    case 13: {
      static const int32_t ids[] = {0, 2, 4, 5, 7, 1000, 0x7FFFFFFF};
      const int32_t id = ids[rng.Below(7)];
      // Another message id carrying one integer; it returns at once, so no request description is
      // appended.
      s.bytes = peer::EncodeMessage(id, {MakeInt32Param(11)});
      s.what = "message " + std::to_string(id);
      s.expect = Expect::EndsByItself;
      return s;
    }
    case 14: {
      // Message 3 for a process that does not exist.
      const uint32_t pids[] = {0, 0xFFFFFFFF, 0xFFFFFFF0, 0x7FFFFFFC};
      s.bytes = peer::EncodeMessage(3, {MakeUInt32Param(pids[rng.Below(4)])});
      s.what = "message 3 for no process";
      s.expect = Expect::Reply4;
      return s;
    }
    default: {
      // Broker requests the binding drops: a wrong count or a wrong tag.
      std::vector<MsgParam> params = peer::BrokerRequestParams(11, 0, u"", u"", u"");
      if (rng.OneIn(2)) {
        // Four or six parameters, one short of or one past the five a broker request has; added
        // ones are int32 zeros.
        params.resize(rng.OneIn(2) ? 4 : 6, MakeInt32Param(0));
        s.what = "broker request with " + std::to_string(params.size()) + " parameters";
      } else {
        // One of the five parameters gets a different type tag with the same value 11.
        params[rng.Below(5)] = rng.OneIn(2) ? MakeUInt32Param(11) : MakeIntPtrParam(11);
        s.what = "broker request with a wrong tag";
      }
      s.bytes = peer::EncodeMessage(6, std::move(params));
      s.expect = Expect::Dropped;
      return s;
    }
  }
  // Only cases that fall through here get the request description; the early returns describe
  // themselves.
  s.what += " (" + base + ")";
  return s;
}

std::vector<Step> MakeSteps(Rng& rng, const Places& p) {
  std::vector<Step> steps;
  // One step in 25 is a malformed message played on its own.
  if (rng.OneIn(25)) {
    steps.push_back(MakeMalformed(rng, p));
    return steps;
  }
  if (rng.OneIn(200)) {
    // Message 1 with one parameter 0 is consumed without a reply.
    steps.push_back({"message 1 with parameter 0", peer::EncodeMessage(1, {MakeInt32Param(0)}),
                     Expect::Dropped, 0});
    return steps;
  }
  std::vector<Request> requests;
  // MakeRequest may push prerequisite requests into requests; the main one is appended last, so
  // prerequisites are sent first.
  Request main = MakeRequest(rng, p, requests);
  requests.push_back(main);
  for (const Request& q : requests) {
    Step s;
    s.kind = q.kind;
    s.what = Describe(q.kind, q.hive, q.a1, q.a2, q.a3);
    // RequestParams draws from rng too, so a seed replays the same storm only while every draw
    // keeps this order.
    s.bytes = peer::EncodeMessage(6, RequestParams(q, rng));
    steps.push_back(std::move(s));
  }
  return steps;
}

// ---- Snapshots of what lies outside the vendor areas ------------------------------------
uint64_t Fnv(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  // Ordinal comparison with the system's casing table, so Ä and ä match while no locale rules
  // apply.
  return CompareStringOrdinal(WidePtr(a), static_cast<int>(a.size()), WidePtr(b),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Accepts vantrel, or vantrel followed by exactly eight hex digits, in any ASCII case:
// VANTREL0A1B2C3D passes, vantrel0a1b2c3 (seven digits) and vantrelg0000000 do not.
bool IsVendorFolderName(const std::u16string& name) {
  std::u16string l = name;
  for (char16_t& c : l) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  if (l == u"vantrel") return true;
  if (l.size() != 15 || l.compare(0, 7, u"vantrel") != 0) return false;
  return std::all_of(l.begin() + 7, l.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
  });
}

using Snapshot = std::map<std::string, std::string>;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// Every key and value below `root\path`, except subkeys for which `skip` says so.
void SnapshotKeys(HKEY root, const std::u16string& rootName, const std::u16string& path,
                  const std::function<bool(const std::u16string&)>& skip, Snapshot& out) {
  // Key paths waiting to be read, walked depth first from the end of the vector.
  std::vector<std::u16string> pending = {path};
  while (!pending.empty()) {
    const std::u16string keyPath = pending.back();
    pending.pop_back();
    UniqueRegKey key;
    if (RegOpenKeyExW(root, WidePtr(keyPath), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
      // A key that cannot be opened is still recorded, so a change in whether it opens shows as a
      // difference.
      out["key " + Narrow(rootName + u"\\" + keyPath)] = "unreadable";
      continue;
    }
    out["key " + Narrow(rootName + u"\\" + keyPath)] = "";
    // Room for 16384 characters plus the terminator, enough for any key or value name.
    std::vector<wchar_t> name(16384 + 1);
    for (DWORD i = 0;; ++i) {
      // length is reset before every call because the API overwrites it with the name's length.
      DWORD length = static_cast<DWORD>(name.size());
      if (RegEnumKeyExW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      const std::u16string child = keyPath.empty()
                                       ? FromWide(name.data(), length)
                                       : keyPath + u"\\" + FromWide(name.data(), length);
      // A skipped subkey is neither walked nor recorded, so everything below it is left out.
      if (!skip(child)) pending.push_back(child);
    }
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      DWORD size = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LSTATUS rc =
          RegEnumValueW(key.get(), i, name.data(), &length, nullptr, &type, data.data(), &size);
      // On ERROR_MORE_DATA the buffer grows to the reported size and the same index is read again;
      // the decrement cancels the loop's increment.
      if (rc == ERROR_MORE_DATA) {
        data.resize(size + 1);
        --i;
        continue;
      }
      if (rc != ERROR_SUCCESS) break;
      // A value is recorded by type, size and hash of its data, so any change in content shows
      // without keeping the data.
      out["value " + Narrow(rootName + u"\\" + keyPath) + " | " +
          Narrow(FromWide(name.data(), length))] = "type " + std::to_string(type) + " size " +
                                                   std::to_string(size) + " hash " +
                                                   std::to_string(Fnv(data.data(), size));
    }
  }
}

// Lets UniqueAny hold find handles, closing them with FindClose and treating INVALID_HANDLE_VALUE
// as empty.
struct FindTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
using UniqueFind = UniqueAny<FindTraits>;

// Calls `visit` with each entry of `folder` other than "." and "..".
void ForEachEntry(
    const std::u16string& folder,
    const std::function<void(const WIN32_FIND_DATAW&, const std::u16string&)>& visit) {
  WIN32_FIND_DATAW found;
  const std::u16string pattern = folder + u"\\*";
  UniqueFind find{FindFirstFileW(WidePtr(pattern), &found)};
  // A missing or unreadable folder gives no entries.
  if (!find) return;
  do {
    const std::u16string name = FromWide(found.cFileName, wcslen(found.cFileName));
    if (name != u"." && name != u"..") visit(found, name);
  } while (FindNextFileW(find.get(), &found));
}

void SnapshotFiles(const std::u16string& folder, int depthLimit,
                   const std::function<bool(const std::u16string&)>& skip, Snapshot& out) {
  // depth counts levels below folder; with depthLimit 1 only the folder's own entries are recorded
  // and none is walked into.
  std::vector<std::pair<std::u16string, int>> pending = {{folder, 0}};
  while (!pending.empty()) {
    const auto [dir, depth] = pending.back();
    pending.pop_back();
    ForEachEntry(dir, [&](const WIN32_FIND_DATAW& found, const std::u16string& name) {
      const std::u16string full = dir + u"\\" + name;
      // A skipped entry is neither recorded nor walked into.
      if (skip(full)) return;
      const bool isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Folders record no size or time; files record only the low 32 bits of their size.
      std::string facts = isDir ? "folder" : "file size " + std::to_string(found.nFileSizeLow);
      // The archive bit is left out of the recorded attributes.
      facts += " attributes " + std::to_string(found.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE);
      if (!isDir) {
        facts += " written " + std::to_string(found.ftLastWriteTime.dwLowDateTime) + "/" +
                 std::to_string(found.ftLastWriteTime.dwHighDateTime);
      }
      out["file " + Narrow(full)] = facts;
      // Wine links some shell folders to the Unix home folder, which is not the profile's.
      const bool linked = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                          SameNameIgnoringCase(name, u"Templates");
      // Linked folders and the depth limit stop the walk, though the entries themselves are still
      // recorded.
      if (isDir && !linked && depth + 1 < depthLimit) pending.push_back({full, depth + 1});
    });
  }
}

Snapshot TakeSnapshot(const Places& p) {
  Snapshot s;
  // HKCU\Software without Software\Vantrel, and the names directly below HKCU but Vantrel.
  SnapshotKeys(
      HKEY_CURRENT_USER, u"HKCU", u"Software",
      [](const std::u16string& k) { return SameNameIgnoringCase(k, u"Software\\Vantrel"); }, s);
  {
    UniqueRegKey root;
    // Only the names directly under HKCU are recorded, not their contents; Software was walked in
    // full above.
    RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, root.put());
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
      DWORD length = 512;
      if (RegEnumKeyExW(root.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      const std::u16string n = FromWide(name, length);
      if (!SameNameIgnoringCase(n, u"Vantrel")) s["key HKCU\\" + Narrow(n)] = "";
    }
  }
  const std::u16string roamingPrefix = p.roaming + u"\\";
  // Used as the skip predicate: it skips the Temp folder and any direct child of roaming with a
  // vendor folder name, so nothing below them is reached.
  auto outsideVendor = [&](const std::u16string& full) {
    if (SameNameIgnoringCase(full, p.temp)) return true;
    if (full.size() > roamingPrefix.size() &&
        SameNameIgnoringCase(full.substr(0, roamingPrefix.size()), roamingPrefix)) {
      const std::u16string rest = full.substr(roamingPrefix.size());
      if (rest.find(u'\\') == std::u16string::npos && IsVendorFolderName(rest)) return true;
    }
    return false;
  };
  // Up to 64 levels below roaming and local.
  SnapshotFiles(p.roaming, 64, outsideVendor, s);
  SnapshotFiles(p.local, 64, outsideVendor, s);
  // One level of the profile and of the drive's root: a path that climbs out lands there.
  auto isTree = [&](const std::u16string& full) {
    return SameNameIgnoringCase(full, p.roaming) || SameNameIgnoringCase(full, p.local);
  };
  SnapshotFiles(p.profile, 1, isTree, s);
  // The folder holding roaming, one level deep.
  SnapshotFiles(p.roaming.substr(0, p.roaming.rfind(u'\\')), 1, isTree, s);
  SnapshotFiles(
      u"C:", 1, [](const std::u16string&) { return false; }, s);
  return s;
}

// Reports keys gone, changed and new; identical maps give an empty list.
std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [k, v] : before) {
    const auto it = after.find(k);
    if (it == after.end()) {
      out.push_back("gone: " + k);
    } else if (it->second != v) {
      out.push_back("changed: " + k + " (" + v + " -> " + it->second + ")");
    }
  }
  for (const auto& [k, v] : after) {
    if (!before.count(k)) out.push_back("new: " + k + " (" + v + ")");
  }
  return out;
}

// ---- Vendor areas: set up and cleared by the storm itself --------------------------------
// Deep key chains (a tree copied into itself) exhaust a normal stack when deleted recursively.
void RunWithLargeStack(const std::function<void()>& work) {
  struct Call {
    static DWORD WINAPI Run(void* arg) {
      (*static_cast<const std::function<void()>*>(arg))();
      return 0;
    }
  };
  // Reserves 256 MiB of stack without committing it; the caller blocks until the work ends, so the
  // work may refer to the caller's locals.
  UniqueHandle thread{CreateThread(nullptr, 256u << 20, &Call::Run,
                                   const_cast<std::function<void()>*>(&work),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)};
  // If the thread cannot be created, the work does not run.
  if (thread) WaitForSingleObject(thread.get(), INFINITE);
}

void DeleteFolderTree(const std::u16string& folder) {
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found, const std::u16string& name) {
    const std::u16string full = folder + u"\\" + name;
    // Attributes are reset first so read-only entries can be removed; the walk goes depth first
    // and removes the folder itself last.
    SetFileAttributesW(WidePtr(full), FILE_ATTRIBUTE_NORMAL);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      DeleteFolderTree(full);
    } else {
      DeleteFileW(WidePtr(full));
    }
  });
  RemoveDirectoryW(WidePtr(folder));
  DeleteFileW(WidePtr(folder));  // a vendor "folder" name may have been written as a file
}

std::vector<std::u16string> ListFolder(const std::u16string& folder) {
  std::vector<std::u16string> names;
  ForEachEntry(folder,
               [&](const WIN32_FIND_DATAW&, const std::u16string& name) { names.push_back(name); });
  return names;
}

// Empties the vendor keys and folders; in the Temp folder, removes what is not in `keep`.
void ClearVendorAreas(const Places& p, const std::set<std::u16string>& keepInTemp) {
  // Each pair removes a vendor key tree and the key itself, for both Software\Vantrel and the
  // top-level Vantrel key.
  RunWithLargeStack([] {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantrel");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vantrel");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Vantrel");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Vantrel");
  });
  // Every roaming child whose name passes IsVendorFolderName goes, in any case spelling.
  for (const std::u16string& name : ListFolder(p.roaming)) {
    if (IsVendorFolderName(name)) DeleteFolderTree(p.roaming + u"\\" + name);
  }
  // Entries of Temp named in keepInTemp, those present before the storm, survive.
  for (const std::u16string& name : ListFolder(p.temp)) {
    if (!keepInTemp.count(name)) DeleteFolderTree(p.temp + u"\\" + name);
  }
}

void WriteSmallFile(const std::u16string& path, const char* content) {
  // The content is written without its terminating NUL.
  WriteFileAtomically(path, std::vector<uint8_t>(content, content + std::strlen(content)));
}

void SetStringValue(const std::u16string& key, const std::u16string& name,
                    const std::u16string& value) {
  UniqueRegKey k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, WidePtr(key), 0, nullptr, 0, KEY_WRITE, nullptr, k.put(),
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(k.get(), WidePtr(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  }
}

// Things outside the vendor areas for hostile requests to aim at, and a few sources.
const char16_t* const kSiblingFolders[] = {u"\\vantrelx", u"\\vantrel-data", u"\\vantrel0a1b2c3",
                                           u"\\vantrelg0000000", u"\\Other"};
// Keys that share a prefix with the vendor key but lie outside it.
const wchar_t* const kSiblingKeys[] = {L"Software\\VantrelX", L"Software\\Vantrel-Other",
                                       L"Software\\Vantre"};

void PlantTargets(const Places& p) {
  // Each sibling differs from a vendor folder name by a suffix, a missing digit or a non-hex
  // letter, so IsVendorFolderName refuses it and the snapshot covers it.
  for (const char16_t* sibling : kSiblingFolders) {
    const std::u16string folder = p.roaming + sibling;
    CreateDirectoryW(WidePtr(folder), nullptr);
    WriteSmallFile(folder + u"\\x.dat", "outside");
    WriteSmallFile(folder + u"\\a.png", "outside");
  }
  // The jpg source lies outside the vendor folders, so copies may read it but nothing may change
  // it.
  WriteSmallFile(p.roaming + u"\\Other\\src.jpg", "jpeg bytes");
  CreateDirectoryW(WidePtr(p.local + u"\\Temp2"), nullptr);
  WriteSmallFile(p.local + u"\\Temp2\\a.png", "outside");
  SetStringValue(u"Software\\VantrelX", u"v", u"outside");
  SetStringValue(u"Software\\Vantrel-Other\\storm", u"v", u"outside");
  SetStringValue(u"Software\\Vantre", u"v", u"outside");
}

void RemoveTargets(const Places& p) {
  for (const char16_t* sibling : kSiblingFolders) DeleteFolderTree(p.roaming + sibling);
  DeleteFolderTree(p.local + u"\\Temp2");
  for (const wchar_t* key : kSiblingKeys) {
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
  }
}

void PlantVendorContent(const Places& p) {
  // Sources and keys that generated requests expect to find; planted again after each clear.
  CreateDirectoryW(WidePtr(p.temp), nullptr);
  CreateDirectoryW(WidePtr(p.roaming + u"\\vantrel"), nullptr);
  CreateDirectoryW(WidePtr(p.roaming + u"\\vantrel0a1b2c3d"), nullptr);
  WriteSmallFile(p.roaming + u"\\vantrel\\src.pdf", "%PDF-1.4");
  WriteSmallFile(p.roaming + u"\\vantrel\\x.dat", "vendor");
  WriteSmallFile(p.temp + u"\\storm-src.png", "png bytes");
  SetStringValue(u"Software\\Vantrel\\storm", u"v", u"vendor");
  SetStringValue(u"Vantrel\\storm", u"Level", u"1");
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset; base 0 accepts decimal, 0x hex and leading-zero octal.
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// ---- The storm ---------------------------------------------------------------------------
struct Counts {
  // Totals across all brokers of one run; statuses counts replies by status, statusesByKind by
  // request kind and status.
  uint64_t steps = 0, requests = 0, replies = 0, malformed = 0, dropped = 0, brokers = 0,
           crashes = 0, lostReplies = 0, badReplies = 0, cleanEnds = 0, threw = 0;
  std::map<int, uint64_t> statuses;
  std::map<int32_t, std::map<int, uint64_t>> statusesByKind;
};

std::string Hex(DWORD code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code));
  return buf;
}

class Storm {
 public:
  explicit Storm(const Places& places) : places_(places) {}

  Counts counts;
  std::vector<std::string> failures;

  // Plays steps until `maxRequests` broker requests were sent or `seconds` have passed (0: no
  // time limit); with `only` set, plays that one step alone.
  void Run(uint64_t seed, uint64_t maxRequests, uint64_t seconds, int64_t only) {
    Rng rng(seed);
    const auto start = std::chrono::steady_clock::now();
    // With only set, maxRequests is ignored and every earlier step is still generated, so the
    // generator reaches step only in the same state as in a full run.
    for (uint64_t i = 0; only >= 0 || counts.requests < maxRequests; ++i) {
      if (only < 0 && seconds &&
          std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
        break;
      }
      std::vector<Step> steps = MakeSteps(rng, places_);
      if (only >= 0 && static_cast<int64_t>(i) != only) continue;
      // A fresh broker for the single step, since the steps before it were not played.
      if (only >= 0) Restart();
      ++counts.steps;
      for (Step& s : steps) {
        const ULONGLONG begin = GetTickCount64();
        // Play returns false when the broker ended or a reply went missing; the rest of that
        // step's group is then skipped.
        const bool goOn = Play(i, s);
        const ULONGLONG took = GetTickCount64() - begin;
        if (took > slowMs_) {
          std::printf("storm: step %llu took %llu ms: %s\n", static_cast<unsigned long long>(i),
                      static_cast<unsigned long long>(took), s.what.c_str());
        }
        if (!goOn) break;
      }
      if (only >= 0) break;
      // A progress line every 500 steps.
      if ((i + 1) % 500 == 0) {
        std::printf(
            "storm: %llu steps, %llu requests, %llu replies, %llu malformed, %llu brokers\n",
            static_cast<unsigned long long>(i + 1),
            static_cast<unsigned long long>(counts.requests),
            static_cast<unsigned long long>(counts.replies),
            static_cast<unsigned long long>(counts.malformed),
            static_cast<unsigned long long>(counts.brokers));
        std::fflush(stdout);
      }
    }
    if (broker_) {
      // Closing the connection should make the last broker exit with code 0 within 30 s.
      connection_.Close();
      const auto code = broker_->WaitForExit(30000);
      if (!code || *code != 0) {
        Fail("end of storm", "the last broker did not exit cleanly: " +
                                 (code ? Hex(*code) + Cause() : std::string("hung")));
      }
      Retire();
    }
  }

 private:
  void Fail(const std::string& where, const std::string& what) {
    // At most 200 failures are kept for the verdict, but every one is printed.
    if (failures.size() < 200) failures.push_back(where + ": " + what);
    std::printf("storm failure: %s: %s\n", where.c_str(), what.c_str());
    std::fflush(stdout);
  }

  // Counts the requests this broker reported as having thrown, and lets it go.
  void Retire() {
    for (const std::string& line : broker_->Lines()) {
      // Counts the broker's logged lines that contain "threw".
      if (line.find("threw") != std::string::npos) ++counts.threw;
    }
    broker_.reset();
  }

  bool Restart() {
    if (broker_) {
      connection_.Close();
      // A broker that has already exited is not waited for; otherwise up to 15 s.
      if (!broker_->WaitForExit(0)) broker_->WaitForExit(15000);
      Retire();
    }
    broker_ = std::make_unique<peer::BrokerProcess>();
    const std::wstring pipe = peer::FreshPipeName();
    // On any start failure the broker is dropped, so the next Play tries to start one again.
    if (!broker_->Start(BrokerPath(), pipe, GetCurrentProcessId()) ||
        !connection_.Connect(pipe, 15000)) {
      Fail("start", "the broker did not start");
      broker_.reset();
      return false;
    }
    ++counts.brokers;
    return true;
  }

  // After a death or a hang: the vendor state a crash left (a tree copied into itself) would
  // slow every later request, so the areas are emptied and planted afresh.
  void Recover() {
    if (broker_) {
      // The broker is terminated before the vendor areas are cleared, so nothing writes into them
      // during the clearing.
      broker_->Terminate();
      broker_->WaitForExit(15000);
      Retire();
    }
    connection_.Close();
    const ULONGLONG begin = GetTickCount64();
    ClearVendorAreas(places_, keepInTemp_);
    PlantVendorContent(places_);
    std::printf("storm: vendor areas cleared and planted again in %llu ms\n",
                static_cast<unsigned long long>(GetTickCount64() - begin));
  }

  // The unhandled exception behind a death, and the broker's last debug-output line.
  std::string Cause() {
    std::string text;
    if (const auto e = broker_->UnhandledException())
      text += " (unhandled exception " + Hex(*e) + ")";
    const auto lines = broker_->Lines();
    if (!lines.empty()) text += " (last line: " + lines.back() + ")";
    return text;
  }

  // Explains a missing reply: the broker died (a crash) or hangs (a lost reply).
  void Missing(uint64_t index, const Step& s, const char* expected) {
    // Waits 3 s for an exit to tell a death from a hang.
    const auto code = broker_->WaitForExit(3000);
    const std::string where = "step " + std::to_string(index);
    if (code) {
      ++counts.crashes;
      Fail(where, std::string("broker died with exit code ") + Hex(*code) + Cause() +
                      " instead of " + expected + " to " + s.what);
    } else {
      ++counts.lostReplies;
      Fail(where, std::string("no ") + expected + " within the time-out to " + s.what);
    }
    Recover();
  }

  bool Play(uint64_t index, const Step& s) {
    if (broker_) {
      // A broker that exited before this step is counted as a crash following the previous step,
      // named by previous_.
      if (const auto code = broker_->WaitForExit(0)) {
        // It answered the step before and then went.
        ++counts.crashes;
        Fail("step " + std::to_string(index),
             "broker ended with exit code " + Hex(*code) + Cause() + " after " + previous_);
        Recover();
      }
    }
    previous_ = s.what;
    if (!broker_ && !Restart()) return false;
    // Sent with a 120 s time-out; a failed send leads straight to a missing reply.
    const bool sent = connection_.SendRaw(s.bytes, 120000);
    switch (s.expect) {
      case Expect::Reply7: {
        ++counts.requests;
        const auto m = sent ? connection_.Receive(60000) : std::nullopt;
        if (!m) {
          Missing(index, s, "a reply");
          return false;
        }
        // A reply must be message 7 with two parameters tagged 2 and 25, a status from 0 to 4, and
        // an empty text unless the status is 0.
        if (m->id != 7 || m->params.size() != 2 || m->params[0].tag != 2 ||
            m->params[1].tag != 25 || m->params[0].value < 0 || m->params[0].value > 4 ||
            (m->params[0].value != 0 && !m->params[1].wtext.empty())) {
          ++counts.badReplies;
          Fail("step " + std::to_string(index), "malformed reply to " + s.what);
          // A malformed reply is a failure, but the broker goes on serving.
          return true;
        }
        ++counts.replies;
        ++counts.statuses[static_cast<int>(m->params[0].value)];
        ++counts.statusesByKind[s.kind][static_cast<int>(m->params[0].value)];
        return true;
      }
      case Expect::Reply4: {
        ++counts.malformed;
        const auto m = sent ? connection_.Receive(30000) : std::nullopt;
        if (!m) {
          Missing(index, s, "reply 4");
          return false;
        }
        if (m->id != 4)
          Fail("step " + std::to_string(index),
               "message " + std::to_string(m->id) + " answered " + s.what);
        return true;
      }
      case Expect::Dropped: {
        ++counts.dropped;
        // Nothing comes back for it; a ping right after must be answered with "pong".
        auto ping = peer::Request(connection_, 11, 0, {}, {}, {}, 30000);
        if (!ping) {
          Missing(index, s, "a reply to the ping after");
          return false;
        }
        if (ping->status != BrokerStatus::Success || ping->reply != u"pong") {
          Fail("step " + std::to_string(index), "a reply came back for " + s.what);
          // Read the pong that follows, so the stream stays in step.
          connection_.Receive(5000);
        }
        return true;
      }
      case Expect::EndsByItself:
      case Expect::EndsWhenClosed: {
        ++counts.malformed;
        if (s.expect == Expect::EndsWhenClosed) {
          // Give the broker time to read and decode what came, whatever it makes of it.
          while (connection_.Receive(500)) {
          }
          connection_.Close();
        } else if (connection_.Receive(10000)) {
          Fail("step " + std::to_string(index), "a reply came back for " + s.what);
        }
        const auto code = broker_->WaitForExit(30000);
        if (!code) {
          ++counts.lostReplies;
          Fail("step " + std::to_string(index), "the broker did not end after " + s.what);
          Recover();
        } else if (*code != 0) {
          ++counts.crashes;
          Fail("step " + std::to_string(index),
               "broker died with exit code " + Hex(*code) + Cause() + " after " + s.what);
          Recover();
        } else {
          ++counts.cleanEnds;
        }
        // Either way the connection is closed and the broker retired, so the next step starts a
        // new broker.
        connection_.Close();
        if (broker_) Retire();
        return false;
      }
    }
    return true;
  }

 public:
  // Names found in Temp before the storm; Recover keeps them when it clears the vendor areas.
  std::set<std::u16string> keepInTemp_;
  // Steps slower than this many milliseconds are printed.
  uint64_t slowMs_ = 5000;
  // The last step played, named when the broker is later found dead.
  std::string previous_;

 private:
  Places places_;
  std::unique_ptr<peer::BrokerProcess> broker_;
  peer::Connection connection_;
};

// A port on 127.0.0.1 that is bound but never listens, so every connection to it is refused.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port BindLoopback returns is used; no listen call follows, so connections to it are
    // refused.
    port_ = LocalHttpServer::BindLoopback(socket_);
  }
  ~ClosedLoopbackPort() {
    closesocket(socket_);
    WSACleanup();
  }
  unsigned short port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  unsigned short port_ = 0;
};

TEST(BrokerStorm, RandomRequestsAndMalformedMessages) {
  // The default seed mixes the tick count with the process id so runs differ; it is printed so a
  // run can be replayed.
  const uint64_t seed =
      EnvNumber("VANTREL_STORM_SEED", GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32));
  const uint64_t maxRequests = EnvNumber("VANTREL_STORM_REQUESTS", 20000);
  const uint64_t seconds = EnvNumber("VANTREL_STORM_SECONDS", 60);
  const char* onlyText = std::getenv("VANTREL_STORM_ONLY");
  const int64_t only = onlyText && *onlyText ? std::strtoll(onlyText, nullptr, 0) : -1;
  std::printf(
      "storm: seed %llu (replay with VANTREL_STORM_SEED=%llu), %llu requests at most, %llu s at "
      "most, "
      "%d-bit build\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(maxRequests), static_cast<unsigned long long>(seconds),
      static_cast<int>(sizeof(void*) * 8));
  std::fflush(stdout);

  ClosedLoopbackPort closed;
  Places p;
  p.roaming = RoamingAppDataFolder();
  p.local = LocalAppDataFolder();
  p.temp = CopyTempFolder();
  p.closedPort = closed.port();
  ASSERT_FALSE(p.roaming.empty());
  ASSERT_FALSE(p.local.empty());
  {
    wchar_t profile[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    ASSERT_GT(n, 0u);
    p.profile = FromWide(profile, n);
  }

  // Targets are planted before the snapshot so they belong to the compared state; the Temp listing
  // taken next decides what survives clearing.
  PlantTargets(p);
  CreateDirectoryW(WidePtr(p.temp), nullptr);
  std::set<std::u16string> keepInTemp;
  for (const auto& name : ListFolder(p.temp)) keepInTemp.insert(name);
  // The storm starts from empty vendor areas with fresh vendor content.
  ClearVendorAreas(p, keepInTemp);
  PlantVendorContent(p);
  {
    // Wine's WinINet writes Internet Settings\ProxyEnable under HKCU\Software on its first use
    // in a prefix; let that happen before the snapshot.
    peer::BrokerProcess warm;
    peer::Connection c;
    const std::wstring pipe = peer::FreshPipeName();
    ASSERT_TRUE(warm.Start(BrokerPath(), pipe, GetCurrentProcessId()));
    ASSERT_TRUE(c.Connect(pipe, 15000));
    const std::u16string url = u"http://127.0.0.1:" + Ascii(std::to_string(p.closedPort)) + u"/";
    const auto started = peer::Request(c, 23, 0, url);
    ASSERT_TRUE(started);
    // Polls up to 100 times, 100 ms apart, while the reply stays "pending".
    for (int i = 0; i < 100 && started->status == BrokerStatus::Success; ++i) {
      const auto poll = peer::Request(c, 24, 0, started->reply);
      if (!poll || poll->reply != u"pending") break;
      Sleep(100);
    }
    c.Close();
    ASSERT_EQ(warm.WaitForExit(30000), std::optional<DWORD>(0));
  }
  // Taken after the warm-up broker exited, so its registry writes are part of the baseline.
  const Snapshot before = TakeSnapshot(p);
  {
    // The comparison sees a value and a file written just outside the vendor areas, and
    // nothing written inside them.
    SetStringValue(u"Software\\VantrelX", u"probe", u"x");
    WriteSmallFile(p.roaming + u"\\vantrel-data\\probe.dat", "x");
    SetStringValue(u"Software\\Vantrel\\probe", u"probe", u"x");
    SetStringValue(u"Vantrel\\probe", u"probe", u"x");
    WriteSmallFile(p.roaming + u"\\vantrel\\probe.dat", "x");
    WriteSmallFile(p.temp + u"\\probe.dat", "x");
    const std::vector<std::string> seen = Differences(before, TakeSnapshot(p));
    // Only the probes outside the vendor areas are removed; those inside are skipped by the
    // snapshot anyway.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\VantrelX", L"probe");
    DeleteFileW(WidePtr(p.roaming + u"\\vantrel-data\\probe.dat"));
    DeleteFileW(WidePtr(p.temp + u"\\probe.dat"));
    auto saw = [&](const char* text) {
      return std::any_of(seen.begin(), seen.end(),
                         [&](const std::string& d) { return d.find(text) != std::string::npos; });
    };
    // Exactly two differences prove both halves: the outside probes are seen and the four inside
    // probes are not.
    ASSERT_EQ(seen.size(), 2u) << (seen.empty() ? std::string() : seen.front());
    ASSERT_TRUE(saw("Software\\VantrelX | probe"));
    ASSERT_TRUE(saw("vantrel-data\\probe.dat"));
    // With the outside probes gone the state must again equal the baseline.
    ASSERT_TRUE(Differences(before, TakeSnapshot(p)).empty());
  }

  Storm storm(p);
  storm.keepInTemp_ = keepInTemp;
  storm.slowMs_ = EnvNumber("VANTREL_STORM_SLOW_MS", 5000);
  storm.Run(seed, maxRequests, seconds, only);

  const Snapshot after = TakeSnapshot(p);
  const std::vector<std::string> changes = Differences(before, after);
  // Cleared only after the after-snapshot, so the comparison sees what the storm left.
  ClearVendorAreas(p, keepInTemp);
  RemoveTargets(p);

  const Counts& c = storm.counts;
  auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf(
      "storm: seed %llu, %d-bit: %llu steps, %llu requests sent, %llu replies, %llu malformed "
      "messages, %llu dropped by the binding, %llu brokers started, %llu clean ends, %llu "
      "crashes, %llu lost replies, %llu bad replies, %llu requests that threw, %zu changes "
      "outside\n",
      n(seed), static_cast<int>(sizeof(void*) * 8), n(c.steps), n(c.requests), n(c.replies),
      n(c.malformed), n(c.dropped), n(c.brokers), n(c.cleanEnds), n(c.crashes), n(c.lostReplies),
      n(c.badReplies), n(c.threw), changes.size());
  std::printf("storm: statuses");
  for (const auto& [status, count] : c.statuses) std::printf(" %d:%llu", status, n(count));
  for (const auto& [kind, statuses] : c.statusesByKind) {
    std::printf("\nstorm: kind %d statuses", kind);
    for (const auto& [status, count] : statuses) std::printf(" %d:%llu", status, n(count));
  }
  std::printf("\n");
  for (size_t i = 0; i < changes.size() && i < 50; ++i) {
    std::printf("storm: outside change %s\n", changes[i].c_str());
  }
  std::fflush(stdout);

  EXPECT_GT(c.requests, 0u);
  // Every request sent must have had a well-formed reply.
  EXPECT_EQ(c.replies, c.requests) << "requests without a well-formed reply";
  EXPECT_EQ(c.crashes, 0u);
  EXPECT_EQ(c.lostReplies, 0u);
  EXPECT_EQ(c.badReplies, 0u);
  EXPECT_TRUE(storm.failures.empty())
      << storm.failures.size()
      << " failures; the first: " << (storm.failures.empty() ? "" : storm.failures.front());
  EXPECT_TRUE(changes.empty()) << changes.size() << " changes outside the vendor areas; the first: "
                               << (changes.empty() ? "" : changes.front());
}

}  // namespace

}  // namespace vantrel
