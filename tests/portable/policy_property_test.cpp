/*
 * Randomised property tests of the file, registry, URL and shell checks against the separate
 * oracle in path_oracle.h. HostileText draws from a seeded Mersenne Twister, so each run sees the
 * same inputs. It glues separators, dots, prefixes, vendor names and random code units onto an
 * optional root. The first test asserts that whatever a check allows resolves inside the allowed
 * area. The second asserts that MayExpandBeforeCheck accepts every path the copy checks allow.
 * Both count Allow results and require more than 100, so inputs that stop reaching Allow fail
 * instead of passing with nothing tested.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "broker/common/protocol.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/registry_policy.h"
#include "broker/policy/url_policy.h"
#include "tests/portable/path_oracle.h"

namespace vantrel {

namespace {

// Inputs built from the pieces a hostile plug-in would combine.
class HostileText {
 public:
  explicit HostileText(uint32_t seed) : rng_(seed) {}

  std::u16string Next(const std::u16string& root) {
    static const char16_t* const pieces[] = {
        u"\\", u"/", u".", u"..", u":", u"vantrel", u"VANTREL", u"software", u"wow6432node",
        u"0a1b2c3d", u"A1B2C3D4", u"a.pdf", u".jpg", u"?", u"\\\\?\\", u"~1", u" ", u"http://",
        u"@", u"#", u"C:"};
    // The root is kept one time in four, and then 0 to 11 parts are appended.
    std::u16string text = Pick(4) == 0 ? root : u"";
    const int count = static_cast<int>(Pick(12));
    for (int i = 0; i < count; ++i) {
      // One part in eight is any 16-bit code unit, including NUL and lone surrogates. One in eight
      // is an ASCII unit, and the rest come from the pieces table.
      switch (Pick(8)) {
        case 0: text.push_back(static_cast<char16_t>(Pick(0x10000))); break;
        case 1: text.push_back(static_cast<char16_t>(Pick(0x80))); break;
        default: text += pieces[Pick(std::size(pieces))];
      }
    }
    return text;
  }
  // Returns a value from 0 to bound - 1 inclusive; every caller passes a bound of at least 2.
  uint32_t Pick(size_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(bound) - 1)(rng_);
  }

 private:
  std::mt19937 rng_;
};

TEST(PolicyProperties, AllowNeverLeavesTheVendorArea) {
  const std::u16string root = u"C:\\Users\\u\\AppData\\Roaming";
  const std::u16string temp = u"C:\\Users\\u\\AppData\\Local\\Temp";
  // The root resolves to c:, users, u, appdata and roaming, so segment index 5 is the first
  // segment below it.
  const size_t rootSegments = 5;
  HostileText gen(20261215);
  int allowed = 0, copied = 0;
  for (int i = 0; i < 20000; ++i) {
    // Half of the inputs start inside the vendor folder, so that Allow is reached often.
    const std::u16string path = gen.Next(gen.Pick(2) == 0 ? root : root + u"\\vantrel\\");
    // An allowed path must resolve strictly below the root, and its first segment there must begin
    // with the seven letters of "vantrel".
    if (CheckAppDataPath(path, root) == AccessDecision::Allow) {
      ++allowed;
      ASSERT_TRUE(ResolvesUnder(path, root)) << "iteration " << i;
      const auto segments = Resolve(path);
      ASSERT_GT(segments->size(), rootSegments) << "iteration " << i << ": the root itself";
      EXPECT_EQ((*segments)[rootSegments].substr(0, 7), u"vantrel") << "iteration " << i;
    }
    // The hive runs from -1 to 2, so negative and unknown values are tried alongside the real
    // ones, always as a write.
    const int32_t hive = static_cast<int32_t>(gen.Pick(4)) - 1;
    const std::u16string key = gen.Next(u"software\\vantrel");
    if (CheckRegistryKey(hive, key, true) == AccessDecision::Allow) {
      ASSERT_EQ(hive, ToWire(RegistryHive::CurrentUser))
          << "a write is only ever allowed in the current user's hive";
    }
    const std::u16string other = gen.Next(temp);
    if (CheckCopyIn(path, other, temp) == AccessDecision::Allow) {
      ASSERT_TRUE(ResolvesUnder(other, temp)) << "iteration " << i;
    }
    if (CheckExport(other, path, temp) == AccessDecision::Allow) {
      ASSERT_TRUE(ResolvesUnder(other, temp)) << "iteration " << i;
    }
    // The same with names that carry a copyable extension, so that Allow is reached often.
    const std::u16string ext = gen.Pick(2) == 0 ? u".png" : u".pdf";
    // A source on D: and a destination under temp, both with an extension the copy checks accept.
    // For copy in the destination must resolve under temp, and for export the source must.
    const std::u16string elsewhere = gen.Next(u"D:\\Pictures\\") + ext;
    const std::u16string exchanged = gen.Next(temp + u"\\") + ext;
    if (CheckCopyIn(elsewhere, exchanged, temp) == AccessDecision::Allow) {
      ++copied;
      ASSERT_TRUE(ResolvesUnder(exchanged, temp)) << "iteration " << i;
    }
    if (CheckExport(exchanged, elsewhere, temp) == AccessDecision::Allow) {
      ++copied;
      ASSERT_TRUE(ResolvesUnder(exchanged, temp)) << "iteration " << i;
    }
    // Their results are not checked: these calls only run the shell and URL checks on hostile
    // text.
    CheckShellOpenTarget(path);
    CheckHttpUrl(key);
  }
  EXPECT_GT(allowed, 100) << "the inputs reach Allow often enough to test anything";
  EXPECT_GT(copied, 100) << "copy in and export reach Allow often enough to test anything";
}

// Copy in and export expand a path's folder before the check, and only paths that
// MayExpandBeforeCheck accepts may be expanded. That filter must never hold back a path that the
// checks allow as it stands, on a drive root or a network root.
TEST(PolicyProperties, ExpansionFilterHoldsBackNothingTheChecksAllow) {
  // The tails add a device-like name, a segment of ".. " that Windows may treat as the parent, an
  // extension glued straight onto the folder name, and a doubled separator.
  const std::u16string tails[] = {u"\\a.png",      u"\\x\\a.PNG", u".png",   u"\\con.png",
                                  u"\\.. \\a.png", u"\\a.jpg",    u"/b.jpg", u"\\\\c.pdf"};
  HostileText gen(20261216);
  // The root is tried both as a drive path and as a network share.
  for (const std::u16string root :
       {u"C:\\Users\\u\\AppData\\Local\\Temp", u"\\\\srv\\share\\Temp"}) {
    const auto next = [&] {
      const std::u16string start = gen.Pick(2) == 0 ? root : u"D:\\";
      // Each path starts at the root or at D:\, then takes 0, 4 or 8 units of random text, then
      // one tail.
      return start + gen.Next(u"").substr(0, gen.Pick(3) * 4) + tails[gen.Pick(std::size(tails))];
    };
    int allowed = 0;
    for (int i = 0; i < 8000; ++i) {
      const std::u16string first = next(), second = next();
      if (CheckCopyIn(first, second, root) == AccessDecision::Allow) {
        ++allowed;
        // Copy in expands its second path, the destination under the root, so that is the one the
        // filter must accept.
        ASSERT_TRUE(MayExpandBeforeCheck(second, root)) << "iteration " << i;
      }
      if (CheckExport(first, second, root) == AccessDecision::Allow) {
        ++allowed;
        // Export expands its first path, the source under the root.
        ASSERT_TRUE(MayExpandBeforeCheck(first, root)) << "iteration " << i;
      }
    }
    EXPECT_GT(allowed, 100) << "the inputs reach the checks' Allow often enough to test anything";
  }
}

}  // namespace

}  // namespace vantrel
