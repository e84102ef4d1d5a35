#include <cstdio>

#include "tests/windows/broker_fixture.h"

namespace {

// Registry and vendor-file requests through a real broker, on names of this test's own.
class BrokerRequests : public BrokerSession {
 protected:
  void SetUp() override {
    key = u"Software\\Vantrel\\E2E-" + FromWide(pipeName);
    vendorDir = VendorFolder();
    file = vendorDir + u"\\e2e-" + FromWide(pipeName) + u".dat";
    StartAndConnect();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(key));
    DeleteFileW(WidePtr(file));
    for (const auto& f : strays) DeleteFileW(WidePtr(f));
  }
  std::u16string key, vendorDir, file;
  std::vector<std::u16string> strays;  // what a broker that failed a test might have left
};

TEST_F(BrokerRequests, RegistryKindsEndToEnd) {
  struct Step {
    int32_t kind, hive;
    std::u16string a1, a2, a3;
    int32_t status;
    std::u16string reply;
  };
  const std::u16string sub = key + u"\\sub";
  const Step steps[] = {
      {2, 0, key, u"Name", u"hello", 0, u""},
      {1, 0, key, u"Name", u"", 0, u"hello"},
      {4, 0, key, u"Level", u"-1", 0, u""},
      {3, 0, key, u"Level", u"", 0, u"4294967295"},
      {13, 0, key, u"Big", u"18446744073709551615", 0, u""},
      {12, 0, key, u"Big", u"", 0, u"18446744073709551615"},
      {1, 0, key, u"Level", u"", 1, u""},
      {3, 0, key, u"a\\b", u"", 4, u""},
      {2, 0, sub, u"x", u"1", 0, u""},
      {9, 0, key, u"", u"", 0, std::u16string(u"sub\0", 4)},
      {8, 0, sub, u"", u"", 0, u""},
      {6, 0, key, u"", u"", 3, u""},
      {7, 0, sub, u"", u"", 0, u""},
      {8, 0, sub, u"", u"", 1, u""},
      {5, 0, key, u"Name", u"", 0, u""},
      {1, 0, key, u"Name", u"", 1, u""},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    const auto reply = Ask(s.kind, s.hive, s.a1, s.a2, s.a3);
    ASSERT_TRUE(reply) << "step " << i;
    EXPECT_EQ(reply->status, s.status) << "step " << i;
    EXPECT_EQ(reply->reply, s.reply) << "step " << i;
  }
  EXPECT_TRUE(broker.Lines().empty()) << "nothing refused, nothing logged";
}

TEST_F(BrokerRequests, RefusalsAreLoggedWithTheDecisionName) {
  const auto outside = Ask(1, 0, u"Software\\Microsoft", u"x");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 2);
  const auto copy = Ask(20, 1, u"Software\\Vantrel", u"Software\\Vantrel\\x");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->status, 2);
  const auto shell = Ask(18, 0, u"C:\\x\\run.exe");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->status, 2);
  const auto url = Ask(23, 0, u"file:///C:/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->status, 2);
  // Unassigned kinds are checked as registry reads first: allowed keys give 4 silently.
  EXPECT_EQ(Ask(19, 0, u"Software\\Vantrel")->status, 4);
  EXPECT_EQ(Ask(-1, 0, u"Software\\Vantrel")->status, 4);
  EXPECT_EQ(Ask(25, 0, u"Software\\Other")->status, 2);
  ASSERT_TRUE(broker.WaitForLines(5, 10000));
  EXPECT_EQ(broker.Lines(), (std::vector<std::string>{
                                "[VantrelBroker] denied: outside Vantrel subtree\n",
                                "[VantrelBroker] copy tree denied\n",
                                "[VantrelBroker] shell open denied: outside Vantrel subtree\n",
                                "[VantrelBroker] http check denied: outside Vantrel subtree\n",
                                "[VantrelBroker] denied: outside Vantrel subtree\n"}));
}

TEST_F(BrokerRequests, VendorFilesEndToEnd) {
  const auto write = Ask(15, 0, file, u"", u"00AB10");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, 0);
  const auto read = Ask(14, 0, file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 0);
  EXPECT_EQ(read->reply, u"00ab10");
  EXPECT_EQ(Ask(16, 0, file)->status, 0);
  EXPECT_EQ(Ask(16, 0, vendorDir)->status, 0) << "a folder counts as present";
  EXPECT_EQ(Ask(15, 0, file, u"", u"zz")->status, 4);
  EXPECT_EQ(Ask(14, 0, file)->reply, u"00ab10") << "a bad write leaves the file untouched";
  EXPECT_EQ(Ask(17, 0, file)->status, 0);
  EXPECT_EQ(Ask(17, 0, file)->status, 0) << "a missing file counts as removed";
  EXPECT_EQ(Ask(16, 0, file)->status, 1);
  EXPECT_EQ(Ask(14, 0, u"C:\\windows\\win.ini")->status, 2);
}

// Vendor-file paths whose text lies below the vendor folder but which Windows would resolve to
// a device, to another place, or to the vendor folder itself: each is refused before any file
// call, and nothing appears beside the vendor folder.
TEST_F(BrokerRequests, VendorFilePathsThatWouldLeaveTheFolderAreRefused) {
  const std::u16string root = RoamingAppDataFolder();
  const std::u16string tag = FromWide(pipeName);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lx", GetCurrentProcessId() ^ GetTickCount());
  const std::u16string missingVendor = root + u"\\vantrel" + std::u16string(hex, hex + 8);
  const std::u16string escaped = root + u"\\e2e-escape-" + tag + u".dat";
  const std::string malformed = "[VantrelBroker] denied: malformed key\n";
  const std::string outside = "[VantrelBroker] denied: outside Vantrel subtree\n";
  struct Row {
    int32_t kind;
    std::u16string path;
    std::string line;
  };
  const Row rows[] = {
      {15, vendorDir + u"\\COM1.dat", malformed},
      {15, vendorDir + u"\\LPT1", malformed},
      {15, vendorDir + u"\\com\u00b9.txt", malformed},
      {14, vendorDir + u"\\CON", malformed},
      {16, vendorDir + u"\\nul.txt", malformed},
      {17, vendorDir + u"\\aux\\a.dat", malformed},
      {15, u"\\" + vendorDir + u"\\e2e-" + tag + u".dat", malformed},
      {15, vendorDir + u"\\.. \\e2e-escape-" + tag + u".dat", malformed},
      {15, vendorDir + u"\\.. .\\e2e-escape-" + tag + u".dat", malformed},
      {15, vendorDir, outside},
      {15, vendorDir + u"\\", outside},
      {15, vendorDir + u"\\.", outside},
      {15, missingVendor, outside},
  };
  strays = {escaped, vendorDir + u".tmp", missingVendor, missingVendor + u".tmp",
            vendorDir + u"\\com\u00b9.txt"};
  std::vector<std::string> expectedLines;
  for (const Row& r : rows) {
    const auto reply = Ask(r.kind, 0, r.path, u"", u"00ab");
    ASSERT_TRUE(reply) << "no reply for kind " << r.kind;
    EXPECT_EQ(reply->status, 2) << "kind " << r.kind << " was not refused";
    expectedLines.push_back(r.line);
  }
  EXPECT_TRUE(broker.WaitForLines(expectedLines.size(), 10000));
  EXPECT_EQ(broker.Lines(), expectedLines);
  EXPECT_EQ(GetFileAttributesW(WidePtr(escaped)), INVALID_FILE_ATTRIBUTES)
      << "nothing written beside the vendor folder through trimmed dot segments";
  EXPECT_EQ(GetFileAttributesW(WidePtr(vendorDir + u".tmp")), INVALID_FILE_ATTRIBUTES)
      << "no temporary file beside the vendor folder";
  EXPECT_NE(GetFileAttributesW(WidePtr(vendorDir)) & FILE_ATTRIBUTE_DIRECTORY, 0u)
      << "the vendor folder is still a folder";
  EXPECT_EQ(GetFileAttributesW(WidePtr(missingVendor)), INVALID_FILE_ATTRIBUTES)
      << "no file takes the place of a missing vendor folder";
  EXPECT_EQ(GetFileAttributesW(WidePtr(missingVendor + u".tmp")), INVALID_FILE_ATTRIBUTES);
  // Ordinary names that merely resemble a device stay allowed.
  EXPECT_EQ(Ask(15, 0, file, u"", u"01")->status, 0);
  const std::u16string com10 = vendorDir + u"\\COM10-" + tag + u".dat";
  EXPECT_EQ(Ask(15, 0, com10, u"", u"02")->status, 0);
  EXPECT_EQ(Ask(14, 0, com10)->reply, u"02");
  EXPECT_EQ(Ask(17, 0, com10)->status, 0);
  EXPECT_EQ(Ask(16, 0, vendorDir)->status, 0) << "the folder itself can still be tested";
}

TEST_F(BrokerRequests, CopyTreeEndToEnd) {
  ASSERT_EQ(Ask(2, 0, key + u"\\src", u"v", u"1")->status, 0);
  EXPECT_EQ(Ask(20, 0, key + u"\\src", key + u"\\dst")->status, 0);
  EXPECT_EQ(Ask(1, 0, key + u"\\dst", u"v")->reply, u"1");
  EXPECT_EQ(Ask(20, 0, key + u"\\missing", key + u"\\dst2")->status, 1) << "NotFound, not Failed";
  EXPECT_EQ(Ask(20, 0, key + u"\\src", key + u"\\src\\inner")->status, 1)
      << "a copy into its own subtree is refused as a failed copy";
  EXPECT_EQ(Ask(11)->reply, u"pong") << "and the broker serves on";
}

}  // namespace
