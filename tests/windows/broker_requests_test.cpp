/*
 * Runs registry and vendor-file requests end to end through a real broker. Each test uses a
 * registry key and a data file named after its own pipe name. SetUp fixes these names and the
 * vendor folder before StartAndConnect. TearDown deletes the key tree, the data file and every
 * path listed in strays, whatever point the test reached. Table-driven tests send each step
 * through Ask and compare both the status and the reply text, adding the step's reason to any
 * failure. Refusals are also checked against the exact lines the broker logs, in order. The tests
 * cover typed values, listings, removals, tree copies, hex file content, and paths that would
 * resolve to a device or outside the vendor folder.
 */
#include <cstdio>

#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// Registry and vendor-file requests through a real broker, on names of this test's own.
class BrokerRequests : public BrokerSession {
 protected:
  // VendorFolder creates the folder when it is missing, so file requests always have a folder to
  // write into.
  void SetUp() override {
    key = u"Software\\Vantrel\\E2E-" + FromWide(pipeName);
    vendorDir = VendorFolder();
    file = vendorDir + u"\\e2e-" + FromWide(pipeName) + u".dat";
    StartAndConnect();
  }
  // GoogleTest calls TearDown even after a failed assertion, so this cleanup also runs for a
  // failed test. Errors from the deletes are ignored.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(key));
    DeleteFileW(WidePtr(file));
    for (const auto& f : strays) DeleteFileW(WidePtr(f));
  }
  // key and file take their names from the pipe name. vendorDir is the folder under which file
  // requests are checked.
  std::u16string key, vendorDir, file;
  std::vector<std::u16string> strays;  // what a broker that failed a test might have left
};

// The steps run in order, and each builds on the ones before it. Values are written and then read
// back. A subkey is made so that the listing and the removals have something to act on, and the
// last steps check that the removals took effect. The empty log at the end shows that NotFound,
// Failed and BadRequest results are not logged.
TEST_F(BrokerRequests, RegistryKindsEndToEnd) {
  struct Step {
    RequestKind kind;
    std::u16string a1, a2, a3;
    BrokerStatus status;
    std::u16string reply;
    const char* why;
  };
  using K = RequestKind;
  using S = BrokerStatus;
  // sub lies below key, so RemoveKey on key fails while sub exists, and RemoveTree on sub removes
  // it together with its value.
  const std::u16string sub = key + u"\\sub";
  // SetDword turns "-1" into 0xFFFFFFFF, which GetDword returns as 4294967295.
  // 18446744073709551615 is 2^64 - 1, the largest value SetQword can store, and it comes back
  // unchanged. The ListSubkeys reply "sub" ends with one U+0000, so the expected string is built
  // with length 4 to keep that terminator.
  const Step steps[] = {
      {K::SetString, key, u"Name", u"hello", S::Success, u"", "creates the key on the way"},
      {K::GetString, key, u"Name", u"", S::Success, u"hello", "reads back what was written"},
      {K::SetDword, key, u"Level", u"-1", S::Success, u"", "a negative number wraps to 32 bits"},
      {K::GetDword, key, u"Level", u"", S::Success, u"4294967295", "read back unsigned"},
      {K::SetQword, key, u"Big", u"18446744073709551615", S::Success, u"", "the largest 64 bits"},
      {K::GetQword, key, u"Big", u"", S::Success, u"18446744073709551615", "read back whole"},
      {K::GetString, key, u"Level", u"", S::NotFound, u"", "a number is not a string"},
      {K::GetDword, key, u"a\\b", u"", S::BadRequest, u"", "a value name holds no separator"},
      {K::SetString, sub, u"x", u"1", S::Success, u"", "a subkey for the listing"},
      {K::ListSubkeys, key, u"", u"", S::Success, std::u16string(u"sub\0", 4),
       "each name ends with one U+0000"},
      {K::HasKey, sub, u"", u"", S::Success, u"", "the subkey exists"},
      {K::RemoveKey, key, u"", u"", S::Failed, u"", "a key with subkeys is not removed alone"},
      {K::RemoveTree, sub, u"", u"", S::Success, u"", "a tree goes whole"},
      {K::HasKey, sub, u"", u"", S::NotFound, u"", "and is gone"},
      {K::RemoveValue, key, u"Name", u"", S::Success, u"", "a value is removed"},
      {K::GetString, key, u"Name", u"", S::NotFound, u"", "and is gone"},
  };
  // Later steps depend on earlier ones, so a missing reply stops the test. Status and text
  // mismatches are reported separately, each with the step's index and reason.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    const auto reply = Ask(s.kind, RegistryHive::CurrentUser, s.a1, s.a2, s.a3);
    ASSERT_TRUE(reply) << "step " << i << ": " << s.why;
    EXPECT_EQ(reply->status, s.status) << "step " << i << ": " << s.why;
    EXPECT_EQ(reply->reply, s.reply) << "step " << i << ": " << s.why;
  }
  EXPECT_TRUE(broker.Lines().empty()) << "nothing refused, nothing logged";
}

// Each refused request must get Denied and log exactly one line naming the decision. The lines
// must arrive in the same order as the requests.
TEST_F(BrokerRequests, RefusalsAreLoggedWithTheDecisionName) {
  const auto outside =
      Ask(RequestKind::GetString, RegistryHive::CurrentUser, u"Software\\Microsoft", u"x");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, BrokerStatus::Denied);
  // CopyTree on the LocalMachine hive is refused even though both keys read as allowed, and its
  // log line gives no reason.
  const auto copy = Ask(RequestKind::CopyTree, RegistryHive::LocalMachine, u"Software\\Vantrel",
                        u"Software\\Vantrel\\x");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->status, BrokerStatus::Denied);
  const auto shell = Ask(RequestKind::ShellOpen, RegistryHive::CurrentUser, u"C:\\x\\run.exe");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->status, BrokerStatus::Denied);
  const auto url = Ask(RequestKind::UrlCheckStart, RegistryHive::CurrentUser, u"file:///C:/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->status, BrokerStatus::Denied);
  // Unassigned kinds (19 lies between the named ones, -1 and 25 outside them) are checked as
  // registry reads first: allowed keys give BadRequest silently.
  const auto reply = AskRaw(19, ToWire(RegistryHive::CurrentUser), u"Software\\Vantrel");
  ASSERT_TRUE(reply) << "no reply";
  EXPECT_EQ(reply->status, BrokerStatus::BadRequest);
  const auto reply2 = AskRaw(-1, ToWire(RegistryHive::CurrentUser), u"Software\\Vantrel");
  ASSERT_TRUE(reply2) << "no reply";
  EXPECT_EQ(reply2->status, BrokerStatus::BadRequest);
  const auto reply3 = AskRaw(25, ToWire(RegistryHive::CurrentUser), u"Software\\Other");
  ASSERT_TRUE(reply3) << "no reply";
  EXPECT_EQ(reply3->status, BrokerStatus::Denied);
  // Five lines are expected: four from the named refusals and one from kind 25.
  ASSERT_TRUE(broker.WaitForLines(5, 10000));
  EXPECT_EQ(broker.Lines(), (std::vector<std::string>{
                                "[VantrelBroker] denied: outside Vantrel subtree\n",
                                "[VantrelBroker] copy tree denied\n",
                                "[VantrelBroker] shell open denied: outside Vantrel subtree\n",
                                "[VantrelBroker] http check denied: outside Vantrel subtree\n",
                                "[VantrelBroker] denied: outside Vantrel subtree\n"}));
}

// Writes content as hex and reads it back in lower case. It then checks that a folder counts as
// present, that a write of text that is not hex is refused and leaves the old content, that
// removing twice succeeds, and that a path outside the vendor folder is Denied.
TEST_F(BrokerRequests, VendorFilesEndToEnd) {
  // The third argument carries the content as hex text. "00AB10" is three bytes, and ReadAppFile
  // returns them as "00ab10".
  const auto write =
      Ask(RequestKind::WriteAppFile, RegistryHive::CurrentUser, file, u"", u"00AB10");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, BrokerStatus::Success);
  const auto read = Ask(RequestKind::ReadAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, BrokerStatus::Success);
  EXPECT_EQ(read->reply, u"00ab10");
  const auto hasAppFile = Ask(RequestKind::HasAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(hasAppFile) << "no reply";
  EXPECT_EQ(hasAppFile->status, BrokerStatus::Success);
  const auto hasAppFile2 = Ask(RequestKind::HasAppFile, RegistryHive::CurrentUser, vendorDir);
  ASSERT_TRUE(hasAppFile2) << "no reply";
  EXPECT_EQ(hasAppFile2->status, BrokerStatus::Success) << "a folder counts as present";
  // "zz" is not hex, so the write is refused with BadRequest, and the next read shows the file is
  // unchanged.
  const auto writeAppFile =
      Ask(RequestKind::WriteAppFile, RegistryHive::CurrentUser, file, u"", u"zz");
  ASSERT_TRUE(writeAppFile) << "no reply";
  EXPECT_EQ(writeAppFile->status, BrokerStatus::BadRequest);
  const auto readAppFile = Ask(RequestKind::ReadAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(readAppFile) << "no reply";
  EXPECT_EQ(readAppFile->reply, u"00ab10") << "a bad write leaves the file untouched";
  const auto removeAppFile = Ask(RequestKind::RemoveAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(removeAppFile) << "no reply";
  EXPECT_EQ(removeAppFile->status, BrokerStatus::Success);
  const auto removeAppFile2 = Ask(RequestKind::RemoveAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(removeAppFile2) << "no reply";
  EXPECT_EQ(removeAppFile2->status, BrokerStatus::Success) << "a missing file counts as removed";
  const auto hasAppFile3 = Ask(RequestKind::HasAppFile, RegistryHive::CurrentUser, file);
  ASSERT_TRUE(hasAppFile3) << "no reply";
  EXPECT_EQ(hasAppFile3->status, BrokerStatus::NotFound);
  const auto readAppFile2 =
      Ask(RequestKind::ReadAppFile, RegistryHive::CurrentUser, u"C:\\windows\\win.ini");
  ASSERT_TRUE(readAppFile2) << "no reply";
  EXPECT_EQ(readAppFile2->status, BrokerStatus::Denied);
}

// Vendor-file paths whose text lies below the vendor folder but which Windows would resolve to
// a device, to another place, or to the vendor folder itself: each is refused before any file
// call, and nothing appears beside the vendor folder.
TEST_F(BrokerRequests, VendorFilePathsThatWouldLeaveTheFolderAreRefused) {
  const std::u16string root = RoamingAppDataFolder();
  const std::u16string tag = FromWide(pipeName);
  char hex[9];
  // The eight hex digits mix the process id with the tick count, so missingVendor gets a name that
  // is unlikely to exist. snprintf needs the ninth byte of hex for its terminator.
  std::snprintf(hex, sizeof hex, "%08lx", GetCurrentProcessId() ^ GetTickCount());
  // missingVendor lies beside the vendor folder, and its name starts with the folder's name. It
  // checks that a path matching the folder only as a text prefix is still refused.
  const std::u16string missingVendor = root + u"\\vantrel" + std::u16string(hex, hex + 8);
  // escaped is where the ".. " rows would land if Windows trimmed and resolved them: the roaming
  // folder, one level above the vendor folder.
  const std::u16string escaped = root + u"\\e2e-escape-" + tag + u".dat";
  // The two log lines show which check refused a row. Device names, the rooted form and trimmed
  // dot segments log as malformed. The folder itself and the path beside it log as outside.
  const std::string malformed = "[VantrelBroker] denied: malformed key\n";
  const std::string outside = "[VantrelBroker] denied: outside Vantrel subtree\n";
  struct Row {
    RequestKind kind;
    std::u16string path;
    std::string line;
    const char* why;
  };
  using K = RequestKind;
  // Every row expects Denied. Each row sends the same content, 00ab, so a write row that got
  // through would create a file.
  const Row rows[] = {
      {K::WriteAppFile, vendorDir + u"\\COM1.dat", malformed, "a device with an extension"},
      {K::WriteAppFile, vendorDir + u"\\LPT1", malformed, "a device"},
      {K::WriteAppFile, vendorDir + u"\\com\u00b9.txt", malformed,
       "a device spelled with a superscript digit"},
      {K::ReadAppFile, vendorDir + u"\\CON", malformed, "the console, read"},
      {K::HasAppFile, vendorDir + u"\\nul.txt", malformed, "the null device, tested"},
      {K::RemoveAppFile, vendorDir + u"\\aux\\a.dat", malformed, "a device as a folder"},
      {K::WriteAppFile, u"\\" + vendorDir + u"\\e2e-" + tag + u".dat", malformed,
       "a rooted path that only reads like the vendor folder"},
      {K::WriteAppFile, vendorDir + u"\\.. \\e2e-escape-" + tag + u".dat", malformed,
       "\".. \" is trimmed into \"..\" and would leave the folder"},
      {K::WriteAppFile, vendorDir + u"\\.. .\\e2e-escape-" + tag + u".dat", malformed,
       "\".. .\" likewise"},
      {K::WriteAppFile, vendorDir, outside, "the vendor folder itself"},
      {K::WriteAppFile, vendorDir + u"\\", outside, "the vendor folder with a separator"},
      {K::WriteAppFile, vendorDir + u"\\.", outside, "the vendor folder through a dot"},
      {K::WriteAppFile, missingVendor, outside,
       "a file named like a vendor folder, beside the vendor folder"},
  };
  // strays lists each path a wrongly accepted row could create, including the superscript name
  // inside the folder. TearDown deletes them even if the test stops early.
  strays = {escaped, vendorDir + u".tmp", missingVendor, missingVendor + u".tmp",
            vendorDir + u"\\com\u00b9.txt"};
  std::vector<std::string> expectedLines;
  // Rows are sent in order, and the log line each one should produce is collected in the same
  // order for the comparison below.
  for (const Row& r : rows) {
    const auto reply = Ask(r.kind, RegistryHive::CurrentUser, r.path, u"", u"00ab");
    ASSERT_TRUE(reply) << "no reply: " << r.why;
    EXPECT_EQ(reply->status, BrokerStatus::Denied) << "not refused: " << r.why;
    expectedLines.push_back(r.line);
  }
  // The lines must match in order and number, so each refusal is logged exactly once.
  EXPECT_TRUE(broker.WaitForLines(expectedLines.size(), 10000));
  EXPECT_EQ(broker.Lines(), expectedLines);
  // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES for a path that does not exist. These
  // checks therefore show that no file appeared where a resolved path would have put it.
  EXPECT_EQ(GetFileAttributesW(WidePtr(escaped)), INVALID_FILE_ATTRIBUTES)
      << "nothing written beside the vendor folder through trimmed dot segments";
  EXPECT_EQ(GetFileAttributesW(WidePtr(vendorDir + u".tmp")), INVALID_FILE_ATTRIBUTES)
      << "no temporary file beside the vendor folder";
  // The writes aimed at the folder's own path must leave it a directory.
  EXPECT_NE(GetFileAttributesW(WidePtr(vendorDir)) & FILE_ATTRIBUTE_DIRECTORY, 0u)
      << "the vendor folder is still a folder";
  EXPECT_EQ(GetFileAttributesW(WidePtr(missingVendor)), INVALID_FILE_ATTRIBUTES)
      << "no file takes the place of a missing vendor folder";
  EXPECT_EQ(GetFileAttributesW(WidePtr(missingVendor + u".tmp")), INVALID_FILE_ATTRIBUTES);
  // Ordinary names that merely resemble a device stay allowed.
  const auto writeAppFile =
      Ask(RequestKind::WriteAppFile, RegistryHive::CurrentUser, file, u"", u"01");
  ASSERT_TRUE(writeAppFile) << "no reply";
  EXPECT_EQ(writeAppFile->status, BrokerStatus::Success);
  // COM10 is not a device name, unlike COM1 above. This file must be written, read back and
  // removed like any other.
  const std::u16string com10 = vendorDir + u"\\COM10-" + tag + u".dat";
  const auto writeAppFile2 =
      Ask(RequestKind::WriteAppFile, RegistryHive::CurrentUser, com10, u"", u"02");
  ASSERT_TRUE(writeAppFile2) << "no reply";
  EXPECT_EQ(writeAppFile2->status, BrokerStatus::Success);
  const auto readAppFile = Ask(RequestKind::ReadAppFile, RegistryHive::CurrentUser, com10);
  ASSERT_TRUE(readAppFile) << "no reply";
  EXPECT_EQ(readAppFile->reply, u"02");
  const auto removeAppFile = Ask(RequestKind::RemoveAppFile, RegistryHive::CurrentUser, com10);
  ASSERT_TRUE(removeAppFile) << "no reply";
  EXPECT_EQ(removeAppFile->status, BrokerStatus::Success);
  // The refusals of the bare folder above were all writes. A presence test on the folder itself is
  // still answered Success.
  const auto hasAppFile = Ask(RequestKind::HasAppFile, RegistryHive::CurrentUser, vendorDir);
  ASSERT_TRUE(hasAppFile) << "no reply";
  EXPECT_EQ(hasAppFile->status, BrokerStatus::Success) << "the folder itself can still be tested";
}

// Copies a key holding one value to a sibling key and reads the value back. It then checks that a
// missing source gives NotFound rather than Failed, and that a destination inside the source is
// also answered NotFound. A final ping shows the broker keeps serving after these failed copies.
TEST_F(BrokerRequests, CopyTreeEndToEnd) {
  const auto setString =
      Ask(RequestKind::SetString, RegistryHive::CurrentUser, key + u"\\src", u"v", u"1");
  ASSERT_TRUE(setString) << "no reply";
  ASSERT_EQ(setString->status, BrokerStatus::Success);
  const auto copyTree =
      Ask(RequestKind::CopyTree, RegistryHive::CurrentUser, key + u"\\src", key + u"\\dst");
  ASSERT_TRUE(copyTree) << "no reply";
  EXPECT_EQ(copyTree->status, BrokerStatus::Success);
  const auto getString =
      Ask(RequestKind::GetString, RegistryHive::CurrentUser, key + u"\\dst", u"v");
  ASSERT_TRUE(getString) << "no reply";
  EXPECT_EQ(getString->reply, u"1");
  const auto copyTree2 =
      Ask(RequestKind::CopyTree, RegistryHive::CurrentUser, key + u"\\missing", key + u"\\dst2");
  ASSERT_TRUE(copyTree2) << "no reply";
  EXPECT_EQ(copyTree2->status, BrokerStatus::NotFound) << "NotFound, not Failed";
  const auto copyTree3 =
      Ask(RequestKind::CopyTree, RegistryHive::CurrentUser, key + u"\\src", key + u"\\src\\inner");
  ASSERT_TRUE(copyTree3) << "no reply";
  EXPECT_EQ(copyTree3->status, BrokerStatus::NotFound)
      << "a copy into its own subtree is refused as a failed copy";
  const auto ping = Ask(RequestKind::Ping);
  ASSERT_TRUE(ping) << "no reply";
  EXPECT_EQ(ping->reply, u"pong") << "and the broker serves on";
}

}  // namespace

}  // namespace vantrel
