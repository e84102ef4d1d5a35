#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/requests/request_table.h"

namespace {

std::vector<std::string> g_lines;
void Capture(std::string_view line) { g_lines.emplace_back(line); }

// A stand-in for the platform: a handful of keys and values, and a log of the calls made.
class StandInOperations final : public BrokerOperations {
 public:
  using Text = std::u16string;
  std::map<Text, Text> strings;     // "key|name" -> text
  std::map<Text, uint32_t> dwords;  // "key|name" -> number
  std::vector<std::string> calls;
  Text root = u"C:\\Users\\u\\AppData\\Roaming";
  bool throwOnRead = false;

  static Text Id(const Text& k, const Text& n) { return k + u"|" + n; }
  bool ReadStringValue(int32_t, const Text& k, const Text& n, Text& t) override {
    calls.push_back("ReadStringValue");
    if (throwOnRead) throw std::bad_alloc();
    const auto it = strings.find(Id(k, n));
    if (it == strings.end()) return false;
    t = it->second;
    return true;
  }
  bool ReadDwordValue(int32_t, const Text& k, const Text& n, uint32_t& v) override {
    calls.push_back("ReadDwordValue");
    const auto it = dwords.find(Id(k, n));
    if (it == dwords.end()) return false;
    v = it->second;
    return true;
  }
  bool ReadQwordValue(int32_t, const Text&, const Text&, uint64_t&) override { return false; }
  bool WriteStringValue(int32_t, const Text& k, const Text& n, const Text& t) override {
    calls.push_back("WriteStringValue");
    strings[Id(k, n)] = t;
    return true;
  }
  bool WriteDwordValue(int32_t, const Text& k, const Text& n, uint32_t v) override {
    calls.push_back("WriteDwordValue");
    dwords[Id(k, n)] = v;
    return true;
  }
  bool WriteQwordValue(int32_t, const Text&, const Text&, uint64_t) override { return true; }
  bool DeleteValue(int32_t, const Text&, const Text&) override { return true; }
  bool DeleteKey(int32_t, const Text&) override {
    calls.push_back("DeleteKey");
    return true;
  }
  bool DeleteKeyTree(int32_t, const Text&) override { return true; }
  bool KeyExists(int32_t, const Text& k) override { return k == u"Software\\Vantrel"; }
  bool EnumSubkeys(int32_t, const Text&, std::vector<Text>& names) override {
    names = {u"a", u"b"};
    return true;
  }
  bool EnumValues(int32_t, const Text&, std::vector<std::pair<Text, Text>>& values) override {
    values = {{u"N", u"x"}, {u"D", u""}};
    return true;
  }
  bool CopyKeyTree(int32_t, const Text& s, const Text&) override {
    calls.push_back("CopyKeyTree");
    return s != u"Software\\Vantrel\\Gone";
  }
  // Folds ASCII and Latin-1 letters, enough for the rows below.
  bool SameKeyName(std::u16string_view a, std::u16string_view b) override {
    auto fold = [](char16_t c) -> char16_t {
      const bool lower = (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
      return lower ? static_cast<char16_t>(c - 0x20) : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
  }
  Text AppDataRoot() override {
    calls.push_back("AppDataRoot");
    return root;
  }
  bool ReadWholeFile(const Text&, std::vector<uint8_t>& b) override {
    b = {0x00, 0xAB, 0x10};
    return true;
  }
  bool WriteFileAtomically(const Text&, const std::vector<uint8_t>&) override {
    calls.push_back("WriteFileAtomically");
    return true;
  }
  bool FileExists(const Text&) override { return true; }
  bool RemoveFile(const Text&) override { return true; }
  BrokerStatus ShellOpen(const Text&) override { return BrokerStatus::Failed; }
  BrokerStatus CopyFileIn(const Text&, const Text&) override { return BrokerStatus::NotFound; }
  BrokerStatus ExportFile(const Text&, const Text&) override { return BrokerStatus::Success; }
  BrokerStatus StartHttpCheck(const Text&, Text& reply) override {
    reply = u"1";
    return BrokerStatus::Success;
  }
  BrokerStatus PollHttpCheck(const Text&, Text& reply) override {
    reply = u"x";
    return BrokerStatus::BadRequest;  // a reply with a non-zero status must not escape
  }
};

struct Outcome {
  int32_t status;
  std::u16string reply;
};

class RequestTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetDebugLogObserver(Capture);
    ops.strings[u"Software\\Vantrel|Name"] = u"value";
    ops.dwords[u"Software\\Vantrel|D"] = 7;
  }
  void TearDown() override { SetDebugLogObserver(nullptr); }
  Outcome Run(int32_t kind, int32_t hive, std::u16string a1 = {}, std::u16string a2 = {},
              std::u16string a3 = {}) {
    Outcome o{-1, u"stale"};
    HandleBrokerRequest(kind, hive, a1, a2, a3, o.status, o.reply, ops);
    return o;
  }
  StandInOperations ops;
};

const std::u16string Vendor = u"Software\\Vantrel";
const std::string Outside = "[VantrelBroker] denied: outside Vantrel subtree\n";

TEST_F(RequestTable, StatusesRepliesAndLogLines) {
  struct Row {
    int32_t kind, hive;
    std::u16string a1, a2, a3;
    int32_t status;
    std::u16string reply;
    std::string line;  // empty: nothing logged
    const char* why;
  } rows[] = {
      {11, 9, u"x", u"y", u"z", 0, u"pong", "", "ping ignores everything"},
      {19, 0, Vendor, u"", u"", 4, u"", "", "unassigned kind with an allowed key"},
      {19, 0, u"Software\\Other", u"", u"", 2, u"", Outside, "unassigned kind, refused key"},
      {0, 0, Vendor, u"", u"", 4, u"", "", "kind 0"},
      {-1, 0, u"Software\\Other", u"", u"", 2, u"", Outside, "kind -1"},
      {25, 0, Vendor, u"", u"", 4, u"", "", "kind 25"},
      {1, 0, Vendor, u"Name", u"", 0, u"value", "", "string read"},
      {1, 0, Vendor, u"Missing", u"", 1, u"", "", "missing value"},
      {3, 0, Vendor, u"a\\b", u"", 4, u"", "", "bad value name, silently"},
      {3, 0, u"Software\\Other", u"a\\b", u"", 2, u"", Outside, "refused key beats bad name"},
      {3, 0, Vendor, u"D", u"", 0, u"7", "", "dword read as decimal"},
      {2, 1, Vendor, u"N", u"t", 2, u"", "[VantrelBroker] denied: write to read-only hive\n",
       "write to the machine hive"},
      {8, 0, Vendor, u"", u"", 0, u"", "", "key exists"},
      {8, 0, Vendor + u"\\Nope", u"", u"", 1, u"", "", "key missing"},
      {9, 0, Vendor, u"", u"", 0, std::u16string(u"a\0b\0", 4), "", "subkey list"},
      {10, 0, Vendor, u"", u"", 0, std::u16string(u"N\0x\0D\0\0", 7), "", "value list"},
      {20, 0, Vendor + u"\\A", Vendor + u"\\B", u"", 0, u"", "", "tree copy"},
      {20, 0, Vendor + u"\\A", Vendor + u"\\AB", u"", 0, u"", "", "a sibling is not a subtree"},
      {20, 0, Vendor + u"\\Gone", Vendor + u"\\Copy", u"", 1, u"", "", "missing source"},
      {20, 0, Vendor, u"software\\VANTREL\\\\Copy", u"", 1, u"", "", "into its own subtree"},
      {20, 0, Vendor + u"\\\u00C4", Vendor + u"\\\u00E4\\x", u"", 1, u"", "",
       "into its own subtree, spelled with another non-ASCII case"},
      {20, 0, Vendor + u"\\\u00C4", Vendor + u"\\\u00E4x", u"", 0, u"", "",
       "a sibling that shares a non-ASCII prefix"},
      {20, 0, Vendor, Vendor + u"\\", u"", 0, u"", "", "onto itself only rewrites what is there"},
      {20, 1, Vendor, Vendor, u"", 2, u"", "[VantrelBroker] copy tree denied\n",
       "destination in the read-only hive"},
      {14, 0, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"", 0, u"00ab10", "",
       "file read as hex"},
      {15, 0, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"abc", 4, u"", "",
       "odd hex"},
      {15, 0, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"zz", 4, u"", "", "bad hex"},
      {15, 0, u"C:\\elsewhere\\f", u"", u"zz", 2, u"", Outside, "the check comes first"},
      {24, 0, u"1", u"", u"", 4, u"", "", "a non-zero status empties the reply"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    const Outcome o = Run(r.kind, r.hive, r.a1, r.a2, r.a3);
    EXPECT_EQ(o.status, r.status) << r.why;
    EXPECT_EQ(o.reply, r.reply) << r.why;
    EXPECT_EQ(g_lines, r.line.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{r.line})
        << r.why;
  }
}

TEST_F(RequestTable, DwordTextIsParsedAndKindSixIgnoresItsSecondArgument) {
  EXPECT_EQ(Run(4, 0, Vendor, u"D", u"-1").status, 0);
  EXPECT_EQ((ops.dwords[u"Software\\Vantrel|D"]), 0xFFFFFFFFu);
  EXPECT_EQ(Run(4, 0, Vendor, u"D", u"abc").status, 0);
  EXPECT_EQ((ops.dwords[u"Software\\Vantrel|D"]), 0u);
  EXPECT_EQ(Run(6, 0, Vendor, u"a\\b").status, 0) << "no value-name test for key deletion";
}

TEST_F(RequestTable, AppDataRootIsAskedForEveryFileRequestAndAnEmptyOneDenies) {
  ops.root.clear();
  EXPECT_EQ(Run(16, 0, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f").status, 2);
  EXPECT_EQ(g_lines, std::vector<std::string>{"[VantrelBroker] denied: malformed key\n"});
  ops.root = u"C:\\Users\\u\\AppData\\Roaming";
  EXPECT_EQ(Run(16, 0, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f").status, 0);
  EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "AppDataRoot"), 2);
}

TEST_F(RequestTable, VendorFileRequestsThatWouldReachOutsideAreRefusedBeforeAnyFileCall) {
  const std::u16string V = u"C:\\Users\\u\\AppData\\Roaming\\vantrel";
  const std::string malformed = "[VantrelBroker] denied: malformed key\n";
  struct Row {
    int32_t kind;
    std::u16string path;
    int32_t status;
    std::string line;  // empty: nothing logged
    const char* why;
  } rows[] = {
      {15, V, 2, Outside, "a write onto the vendor folder itself"},
      {15, V + u"\\", 2, Outside, "the same with a trailing separator"},
      {15, V + u"\\.", 2, Outside, "the same through a dot segment"},
      {16, V, 0, "", "testing the folder itself is still answered"},
      {14, V, 0, "", "reading the folder itself still reaches the file call"},
      {15, V + u"\\COM1.dat", 2, malformed, "a write to a device"},
      {14, V + u"\\nul", 2, malformed, "a read from a device"},
      {17, V + u"\\con\\a.dat", 2, malformed, "a device name as a folder"},
      {15, V + u"\\x\\.. \\..\\..\\a.dat", 2, malformed, "a dot segment Windows trims into .."},
      {15, u"\\\\C:\\Users\\u\\AppData\\Roaming\\vantrel\\a.dat", 2, malformed,
       "a server called C:"},
      {15, V + u"\\a.dat", 0, "", "an ordinary file is written"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    ops.calls.clear();
    EXPECT_EQ(Run(r.kind, 0, r.path, u"", u"00").status, r.status) << r.why;
    EXPECT_EQ(g_lines,
              r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.line})
        << r.why;
    const bool wrote = std::count(ops.calls.begin(), ops.calls.end(), "WriteFileAtomically") == 1;
    EXPECT_EQ(wrote, r.kind == 15 && r.status == 0) << r.why;
  }
}

TEST_F(RequestTable, AnExceptionIsReportedAsFailedWithOneLine) {
  ops.throwOnRead = true;
  const Outcome o = Run(1, 0, Vendor, u"Name");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.reply, u"");
  EXPECT_EQ(g_lines, std::vector<std::string>{"[VantrelBroker] request threw; reported as failed\n"});
}

}  // namespace
