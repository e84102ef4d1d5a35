/*
 * Tests the registry operations the broker uses, each test inside a fresh key under
 * Software\Vantrel in the current user's hive. The operations take a hive number, a key path and
 * value names as UTF-16 strings. The tests write through them and read back. Where the stored form
 * matters, they bypass the operations with SetRaw or compare against direct Win32 registry calls.
 * The cases cover typed reads and their rejections, unusual stored strings, repeated deletes, tree
 * copies that merge or target their own source, case folding in SameKeyName, enumeration, and key
 * paths passed through unchanged.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/common/wide.h"
#include "broker/registry/registry_operations.h"
#include "broker/registry/unique_reg_key.h"

namespace vantrel {

namespace {

// The hive numbers that the registry operations take.
constexpr int32_t HKCU = ToWire(RegistryHive::CurrentUser);

// Each test works below a key of its own under the vendor prefix and removes it afterwards.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is shared by every test in the process. Together with the process id, it gives
    // each test and each parallel run its own base key.
    static std::atomic<unsigned> counter{0};
    base = u"Software\\Vantrel\\Test-" + ToU16(std::to_string(GetCurrentProcessId())) + u"-" +
           ToU16(std::to_string(++counter));
  }
  void TearDown() override {
    // Both results are ignored, so teardown also works when a test never created base. The second
    // call removes base if the first left it in place.
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(base));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(base));
  }
  // Widens by copying each character, which is exact only for ASCII such as the digits used here.
  static std::u16string ToU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  // Stores raw bytes under a type, bypassing the operations under test.
  void SetRaw(const std::u16string& key, const std::u16string& name, DWORD type, const void* data,
              DWORD size) {
    UniqueRegKey k;
    // A failed ASSERT in this void helper ends only the helper, not the test; later expectations
    // then fail on the missing value.
    ASSERT_EQ(CreateKey(HKCU, key, KEY_WRITE, k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k.get(), WidePtr(name), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  std::u16string base;
};

TEST_F(Registry, WriteThenReadEachTypeThroughAMissingKeyChain) {
  // Neither a nor b exists yet, so the first write has to create the whole chain.
  const std::u16string key = base + u"\\a\\b";
  ASSERT_TRUE(WriteStringValue(HKCU, key, u"S", u"text"));
  // 0xFFFFFFFF is the largest DWORD, so a read that treated it as signed or narrower would not
  // match.
  ASSERT_TRUE(WriteDwordValue(HKCU, key, u"D", 0xFFFFFFFFu));
  // 0x123456789 needs 33 bits, so a read truncated to 32 bits would return 0x23456789.
  ASSERT_TRUE(WriteQwordValue(HKCU, key, u"Q", 0x123456789ull));
  ASSERT_TRUE(WriteStringValue(HKCU, key, u"", u"default"));
  std::u16string text;
  uint32_t d = 0;
  uint64_t q = 0;
  EXPECT_TRUE(ReadStringValue(HKCU, key, u"S", text));
  EXPECT_EQ(text, u"text");
  EXPECT_TRUE(ReadStringValue(HKCU, key, u"", text));
  EXPECT_EQ(text, u"default") << "the empty name is the default value";
  EXPECT_TRUE(ReadDwordValue(HKCU, key, u"D", d));
  EXPECT_EQ(d, 0xFFFFFFFFu);
  EXPECT_TRUE(ReadQwordValue(HKCU, key, u"Q", q));
  EXPECT_EQ(q, 0x123456789ull);
  EXPECT_FALSE(ReadDwordValue(HKCU, key, u"Q", d)) << "a QWORD does not fit 4 bytes";
  EXPECT_FALSE(ReadQwordValue(HKCU, key, u"D", q)) << "type mismatch";
  EXPECT_FALSE(ReadStringValue(HKCU, key, u"D", text)) << "a DWORD is not text";
  EXPECT_FALSE(ReadStringValue(HKCU, key, u"Missing", text));
  EXPECT_FALSE(ReadStringValue(HKCU, base + u"\\nope", u"S", text));
}

TEST_F(Registry, StringValuesAsStored) {
  const char16_t noTerminator[] = {u'a', u'b', u'c'};
  // sizeof gives 6 bytes: three characters and no terminator.
  SetRaw(base, u"Raw", REG_SZ, noTerminator, sizeof noTerminator);
  const char16_t embedded[] = u"ab\0cd";
  // sizeof includes the literal's implicit terminator: 6 characters, 12 bytes, holding "ab", NUL,
  // "cd", NUL.
  SetRaw(base, u"Embedded", REG_SZ, embedded, sizeof embedded);
  const char16_t expand[] = u"%TEMP%\\x";
  SetRaw(base, u"Expand", REG_EXPAND_SZ, expand, sizeof expand);
  // With the implicit terminator, the data ends in two NULs, as a multi-string does.
  const char16_t multi[] = u"a\0b\0";
  SetRaw(base, u"Multi", REG_MULTI_SZ, multi, sizeof multi);
  std::u16string text;
  EXPECT_TRUE(ReadStringValue(HKCU, base, u"Raw", text));
  EXPECT_EQ(text, u"abc") << "read whole without a terminator";
  EXPECT_TRUE(ReadStringValue(HKCU, base, u"Embedded", text));
  EXPECT_EQ(text, u"ab") << "cut at the embedded NUL";
  EXPECT_TRUE(ReadStringValue(HKCU, base, u"Expand", text));
  EXPECT_EQ(text, u"%TEMP%\\x") << "not expanded";
  // The sentinel shows that a rejected read leaves its output argument untouched.
  text = u"untouched";
  EXPECT_FALSE(ReadStringValue(HKCU, base, u"Multi", text));
  EXPECT_EQ(text, u"untouched");
}

TEST_F(Registry, DeletingValuesKeysAndTrees) {
  // The write creates both k and k\sub, so deletes can be tried at each level.
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\k\\sub", u"v", u"x"));
  EXPECT_TRUE(DeleteValue(HKCU, base + u"\\k\\sub", u"v"));
  EXPECT_TRUE(DeleteValue(HKCU, base + u"\\k\\sub", u"v")) << "already gone counts as deleted";
  EXPECT_FALSE(DeleteValue(HKCU, base + u"\\missing", u"v")) << "a missing key does not";
  EXPECT_FALSE(DeleteKey(HKCU, base + u"\\k")) << "a key with subkeys stays";
  EXPECT_TRUE(KeyExists(HKCU, base + u"\\k\\sub"));
  EXPECT_TRUE(DeleteKey(HKCU, base + u"\\k\\sub"));
  EXPECT_TRUE(DeleteKey(HKCU, base + u"\\k\\sub")) << "missing counts as deleted";
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\t\\a\\b", u"v", u"x"));
  ASSERT_TRUE(WriteDwordValue(HKCU, base + u"\\t", u"d", 1));
  // t has a value of its own and two nested keys below it. DeleteKeyTree must remove all of them.
  EXPECT_TRUE(DeleteKeyTree(HKCU, base + u"\\t"));
  EXPECT_FALSE(KeyExists(HKCU, base + u"\\t"));
  EXPECT_TRUE(DeleteKeyTree(HKCU, base + u"\\t")) << "a missing tree is true";
}

TEST_F(Registry, CopyKeyTreeCreatesOrMerges) {
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\src", u"v", u"1"));
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\src\\child", u"w", u"2"));
  // The destination new does not exist yet, so the copy creates it together with child.
  ASSERT_TRUE(CopyKeyTree(HKCU, base + u"\\src", base + u"\\new"));
  std::u16string text;
  EXPECT_TRUE(ReadStringValue(HKCU, base + u"\\new\\child", u"w", text));
  EXPECT_EQ(text, u"2");
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\old", u"keep", u"k"));
  // old already exists with its own value. The copy adds v next to it.
  ASSERT_TRUE(CopyKeyTree(HKCU, base + u"\\src", base + u"\\old"));
  EXPECT_TRUE(ReadStringValue(HKCU, base + u"\\old", u"keep", text)) << "other entries stay";
  EXPECT_TRUE(ReadStringValue(HKCU, base + u"\\old", u"v", text));
  // A missing source makes the copy fail.
  EXPECT_FALSE(CopyKeyTree(HKCU, base + u"\\gone", base + u"\\x"));
}

TEST_F(Registry, SameKeyNameFoldsCaseAsTheRegistryDoes) {
  // Each pair: a key created under one name, opened under the other. The guard against a
  // copy into its own subtree relies on SameKeyName agreeing with what the registry opens.
  const std::pair<std::u16string, std::u16string> pairs[] = {
      {u"Abc", u"aBC"},       {u"\u00C4", u"\u00E4"},  {u"\u03A3", u"\u03C3"},
      {u"\u0414", u"\u0434"}, {u"\u00DF", u"SS"},      {u"\u0130", u"i"},
      {u"\u212A", u"k"},      {u"\u00E9", u"e\u0301"}, {u"\u01C4", u"\u01C6"},
      {u"x", u"y"},
  };
  for (size_t i = 0; i < std::size(pairs); ++i) {
    const auto& [created, opened] = pairs[i];
    UniqueRegKey k;
    // The created key is open only while the registry is asked about it. It is then closed and
    // deleted, so a later pair cannot find an earlier pair's key.
    ASSERT_EQ(CreateKey(HKCU, base + u"\\" + created, KEY_READ, k), ERROR_SUCCESS);
    // KeyExists under the other spelling tells whether the registry folds the two names together.
    // SameKeyName must give the same answer for every pair, whichever answer that is.
    const bool registrySaysSame = KeyExists(HKCU, base + u"\\" + opened);
    EXPECT_EQ(SameKeyName(created, opened), registrySaysSame) << "pair " << i;
    k.reset();
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(base + u"\\" + created));
  }
  // One case is pinned outright, so the test still fails if both the registry check and
  // SameKeyName stopped folding.
  EXPECT_TRUE(SameKeyName(u"\u00C4", u"\u00E4")) << "the registry folds non-ASCII letters";
}

TEST_F(Registry, CopyKeyTreeOntoItselfChangesNothing) {
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\a", u"S", u"one"));
  ASSERT_TRUE(WriteDwordValue(HKCU, base + u"\\a\\b", u"D", 2));
  // For the registry, "A" names the same key as "a", so the copy's source and destination
  // coincide.
  ASSERT_TRUE(CopyKeyTree(HKCU, base + u"\\a", base + u"\\A"));
  std::vector<std::u16string> names;
  ASSERT_TRUE(EnumSubkeys(HKCU, base + u"\\a", names));
  // A copy into itself would have left extra subkeys such as a\b\b.
  EXPECT_EQ(names, std::vector<std::u16string>{u"b"}) << "no key was copied into itself";
  names.clear();
  ASSERT_TRUE(EnumSubkeys(HKCU, base + u"\\a\\b", names));
  EXPECT_TRUE(names.empty());
  std::u16string text;
  EXPECT_TRUE(ReadStringValue(HKCU, base + u"\\a", u"S", text));
  EXPECT_EQ(text, u"one");
  uint32_t d = 0;
  EXPECT_TRUE(ReadDwordValue(HKCU, base + u"\\a\\b", u"D", d));
  EXPECT_EQ(d, 2u);
}

TEST_F(Registry, Enumerations) {
  std::vector<std::u16string> names;
  EXPECT_FALSE(EnumSubkeys(HKCU, base + u"\\missing", names));
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\e\\x", u"v", u""));
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\e\\y", u"v", u""));
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\e\\z", u"v", u""));
  ASSERT_TRUE(EnumSubkeys(HKCU, base + u"\\e", names));
  // Sorted before comparing, so the order of enumeration is not relied upon.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"x", u"y", u"z"}));
  std::vector<std::pair<std::u16string, std::u16string>> values;
  // x holds only the value v.
  ASSERT_TRUE(EnumValues(HKCU, base + u"\\e\\x", values));
  EXPECT_EQ(values.size(), 1u);
  values.clear();
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\m", u"Path", u"C:\\x"));
  ASSERT_TRUE(WriteDwordValue(HKCU, base + u"\\m", u"Level", 3));
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\m", u"", u"def"));
  ASSERT_TRUE(EnumValues(HKCU, base + u"\\m", values));
  std::sort(values.begin(), values.end());
  // The DWORD Level is listed with empty text, and the default value appears under the empty name.
  EXPECT_EQ(values, (std::vector<std::pair<std::u16string, std::u16string>>{
                        {u"", u"def"}, {u"Level", u""}, {u"Path", u"C:\\x"}}));
  values.clear();
  // empty gets a subkey but no values of its own, so its value list must be empty.
  ASSERT_TRUE(WriteStringValue(HKCU, base + u"\\empty\\c", u"v", u""));
  ASSERT_TRUE(EnumValues(HKCU, base + u"\\empty", values));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(EnumValues(HKCU, base + u"\\missing", values));
}

TEST_F(Registry, KeyPathReachesTheRegistryExactlyAsReceived) {
  // The policy judges a normalised copy; the registry gets the raw text, whatever it makes of it.
  ASSERT_TRUE(WriteStringValue(HKCU, base, u"v", u"x"));
  // A leading backslash and a trailing doubled backslash are forms the registry itself may accept
  // or reject.
  for (const std::u16string& raw : {u"\\" + base, base + u"\\\\"}) {
    UniqueRegKey direct;
    // The direct RegOpenKeyExW result is the reference. Both operations must agree with it, so the
    // test holds whatever the registry decides for each form.
    const bool opens = RegOpenKeyExW(HKEY_CURRENT_USER, WidePtr(raw), 0, KEY_READ, direct.put()) ==
                       ERROR_SUCCESS;
    std::u16string text;
    EXPECT_EQ(ReadStringValue(HKCU, raw, u"v", text), opens);
    EXPECT_EQ(KeyExists(HKCU, raw), opens);
  }
}

}  // namespace

}  // namespace vantrel
