/*
 * Table tests of the registry policy. They cover CheckRegistryKey's decision for a hive, a key and
 * a write flag, which value names are valid, the logged decision texts, and the shared helpers
 * AsciiLower, NormalizeKeyPath and HasDotDotSegment. The rows fix the order of the tests: a
 * malformed key is reported before an unknown hive and before the machine hive's read-only rule.
 * They also fix what counts as the vendor subtree: ASCII-only case folding, backslash as the only
 * separator, runs of separators collapsed, prefixes matched only at a name boundary, and
 * WOW6432Node accepted only in the machine hive.
 */
#include "broker/policy/registry_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "broker/common/protocol.h"

namespace vantrel {

namespace {

using D = AccessDecision;
// CheckRegistryKey takes the hive as its wire integer, so the enum values are converted once here.
constexpr int32_t User = ToWire(RegistryHive::CurrentUser);
constexpr int32_t Machine = ToWire(RegistryHive::LocalMachine);

struct KeyRow {
  int32_t hive;
  std::u16string key;
  bool write;
  D expected;
  const char* why;
};

// For a write to the machine hive, ReadOnlyHive comes before the subtree test: software\other
// gives ReadOnlyHive, not OutsideSubtree. The NUL row's length of 18 keeps the NUL and the x after
// it.
TEST(RegistryPolicy, CheckRegistryKeyDecidesInOrder) {
  const KeyRow rows[] = {
      {User, u"Software\\Vantrel\\Settings", false, D::Allow, "ASCII case is ignored"},
      {User, u"\\Software\\\\Vantrel\\Settings\\", true, D::Allow, "separators are collapsed"},
      {User, u"software\\vantrel", true, D::Allow, "the prefix itself"},
      {User, u"vantrel\\x", true, D::Allow, "bare vendor key in the current user's hive"},
      {Machine, u"vantrel\\x", false, D::OutsideSubtree, "bare key is not a machine-hive prefix"},
      {Machine, u"Software\\WOW6432Node\\Vantrel\\x", false, D::Allow,
       "32-bit view by explicit path"},
      {User, u"Software\\WOW6432Node\\Vantrel\\x", false, D::OutsideSubtree,
       "only in the machine hive"},
      {Machine, u"software\\other", true, D::ReadOnlyHive,
       "any well-formed write to the machine hive"},
      {Machine, u"software\\vantrel\\..\\x", true, D::Malformed, "malformed before hive tests"},
      {7, u"software\\vantrel", false, D::UnknownHive, "unknown hive"},
      {-1, u"software\\vantrel", false, D::UnknownHive, "negative hive"},
      {7, u"", false, D::Malformed, "empty key before hive"},
      {User, u"software\\vantrelx", false, D::OutsideSubtree, "prefix only on a name boundary"},
      {User, u"software/vantrel", false, D::OutsideSubtree, "'/' is not a key separator"},
      {User, u"..", false, D::Malformed, "bare .."},
      {User, u"..\\software\\vantrel", false, D::Malformed, "leading .."},
      {User, u"software\\vantrel\\..", false, D::Malformed, "trailing .."},
      {User, u"software\\vantrel\\..\\other", false, D::Malformed, "inner .."},
      {User, u"software\\vantrel\\.", false, D::Allow, "a single dot is not special"},
      {User, u"software\\vantrel\\...", false, D::Allow, "three dots are a key name"},
      {User, u"\\\\\\", false, D::Malformed, "backslashes only"},
      {User, std::u16string(u"software\\vantrel\0x", 18), false, D::Malformed, "NUL in the middle"},
      {User, u"software\\vantrel\\\u00c4", false, D::Allow, "non-ASCII letters pass unfolded"},
      {User, u"SOFTWARE\\VANTREL\u0130", false, D::OutsideSubtree,
       "dotted capital I is not folded to i, so no prefix game with it"},
      {User, u"software\\vantrel\\x\\..\\..\\..\\windows", true, D::Malformed, "climbing out"},
      {User, u"software\\\\..\\\\vantrel", false, D::Malformed, "doubled separators around .."},
      {User, u"software\\vantrel.\\x", false, D::OutsideSubtree, "trailing dot is another name"},
      {User, u"software\\vantrel \\x", false, D::OutsideSubtree, "trailing space is another name"},
      {User, u"\\\\?\\software\\vantrel", false, D::OutsideSubtree, "no device prefix in keys"},
      {User, std::u16string(5000, u'\\') + u"software\\vantrel", false, D::Allow,
       "long runs of separators collapse"},
  };
  // The why text marks the failing row, since the key is UTF-16 and does not stream into the
  // message.
  for (const KeyRow& r : rows) {
    EXPECT_EQ(CheckRegistryKey(r.hive, r.key, r.write), r.expected) << r.why;
  }
}

// Value names are stricter than keys about separators: '/' is refused here, although in a key it
// is an ordinary character. ".." is allowed because value names are never split into segments.
TEST(RegistryPolicy, ValueNames) {
  EXPECT_TRUE(IsValidValueName(u"")) << "the default value";
  EXPECT_TRUE(IsValidValueName(u"Level"));
  EXPECT_TRUE(IsValidValueName(u"..")) << "value names are not paths";
  EXPECT_FALSE(IsValidValueName(u"a\\b"));
  EXPECT_FALSE(IsValidValueName(u"a/b"));
  EXPECT_FALSE(IsValidValueName(std::u16string(u"a\0b", 3)));
}

TEST(RegistryPolicy, DecisionNamesAreTheLoggedTexts) {
  EXPECT_STREQ(AccessDecisionName(D::Allow), "allow");
  EXPECT_STREQ(AccessDecisionName(D::UnknownHive), "denied: unknown hive");
  EXPECT_STREQ(AccessDecisionName(D::OutsideSubtree), "denied: outside Vantrel subtree");
  EXPECT_STREQ(AccessDecisionName(D::Malformed), "denied: malformed key");
  EXPECT_STREQ(AccessDecisionName(D::ReadOnlyHive), "denied: write to read-only hive");
  // A value outside the known decisions falls back to the plain text "denied".
  EXPECT_STREQ(AccessDecisionName(static_cast<D>(9)), "denied");
}

TEST(RegistryPolicy, SharedStringTests) {
  // Only A to Z are folded: the non-ASCII letter and '[', the code just after 'Z', are left as
  // they are.
  EXPECT_EQ(AsciiLower(u"AbZ\u00c4["), u"abz\u00c4[");
  // Leading and trailing backslashes are dropped and runs of them are cut to one, while '/' is
  // kept as ordinary text.
  EXPECT_EQ(NormalizeKeyPath(u"\\\\a\\\\b/c\\\\"), u"a\\b/c");
  struct {
    const char16_t* text;
    bool dotdot;
  } rows[] = {{u"..", true},     {u"a\\..\\b", true}, {u"..\\a", true}, {u"a\\..", true},
              {u".", false},     {u"a..b", false},    {u"...", false},  {u"a\\...\\b", false},
              {u"..a", false},   {u"a\\..b", false},  {u"", false}};
  // Only a whole backslash-separated segment of exactly two dots counts; "..." and "a..b" do not.
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(HasDotDotSegment(rows[i].text), rows[i].dotdot) << "row " << i;
  }
}

}  // namespace

}  // namespace vantrel
