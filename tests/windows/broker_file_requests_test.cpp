/*
 * Runs copy-in and export requests through a real broker. The exchange folder comes from
 * CopyTempFolder; a source file sits beside it and an export folder outside it, both named with
 * the pipe name. SetUp writes the three-byte source and connects before each test. TearDown strips
 * read-only attributes, deletes every known file and any recorded strays, then removes folders
 * deepest first. The tests check each request's status, the broker's denial lines in order, and
 * that refused requests leave no file or folder behind.
 */
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// Copy in and export through a real broker, with files and folders of this test's own.
class BrokerFileRequests : public BrokerSession {
 protected:
  void SetUp() override {
    temp = CopyTempFolder();
    CreateDirectoryW(WidePtr(temp), nullptr);
    const std::u16string tag = FromWide(pipeName);
    // source goes through "..", so the first test can send it unresolved and expect copy-in to
    // refuse it.
    source = temp + u"\\..\\src-" + tag + u".png";  // outside the exchange folder
    inTemp = temp + u"\\in-" + tag + u".png";
    outDir = temp + u"\\..\\out-" + tag;
    // Three known bytes, so every copy can be compared in full.
    WriteFileAtomically(source, {1, 2, 3});
    StartAndConnect();
  }
  void TearDown() override {
    for (const auto& f : {source, inTemp, outDir + u"\\a\\b\\copy.png", outDir + u"\\flat.png"}) {
      // DeleteFileW fails on a read-only file, and one test makes the source read-only.
      SetFileAttributesW(WidePtr(f), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(WidePtr(f));
    }
    for (const auto& f : strays) DeleteFileW(WidePtr(f));
    // RemoveDirectoryW removes only empty folders, so children go before parents.
    for (const auto* sub : {u"\\sub", u"\\x"}) RemoveDirectoryW(WidePtr(outDir + sub));
    RemoveDirectoryW(WidePtr(outDir + u"\\a\\b"));
    RemoveDirectoryW(WidePtr(outDir + u"\\a"));
    RemoveDirectoryW(WidePtr(outDir));
  }
  static std::vector<uint8_t> Read(const std::u16string& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
  }
  std::u16string temp, source, inTemp, outDir;
  std::vector<std::u16string> strays;  // what a broker that failed a test might have left
};

TEST_F(BrokerFileRequests, CopyInOfAReadOnlySourceTwice) {
  // The source path holds "..": copy in checks it as given, and refuses it.
  const auto copyFileIn = Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser, source, inTemp);
  ASSERT_TRUE(copyFileIn) << "no reply";
  EXPECT_EQ(copyFileIn->status, BrokerStatus::Denied);
  // GetFullPathNameW folds the "..", so the same source can be sent in a form copy-in accepts.
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  const std::u16string plainSource = FromWide(full, wcslen(full));
  // With the source read-only, the test checks that the copy comes out without that attribute and
  // that a second copy onto it succeeds.
  SetFileAttributesW(full, FILE_ATTRIBUTE_READONLY);
  const auto copyFileIn2 =
      Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser, plainSource, inTemp);
  ASSERT_TRUE(copyFileIn2) << "no reply";
  EXPECT_EQ(copyFileIn2->status, BrokerStatus::Success);
  EXPECT_EQ(GetFileAttributesW(WidePtr(inTemp)) & FILE_ATTRIBUTE_READONLY, 0u)
      << "the copy has normal attributes";
  const auto copyFileIn3 =
      Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser, plainSource, inTemp);
  ASSERT_TRUE(copyFileIn3) << "no reply";
  EXPECT_EQ(copyFileIn3->status, BrokerStatus::Success) << "so a second copy replaces it";
  EXPECT_EQ(Read(inTemp), (std::vector<uint8_t>{1, 2, 3}));
  // Appending "x.png" gives a name SetUp never wrote.
  const auto copyFileIn4 =
      Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser, plainSource + u"x.png", inTemp);
  ASSERT_TRUE(copyFileIn4) << "no reply";
  EXPECT_EQ(copyFileIn4->status, BrokerStatus::NotFound) << "missing source";
  const auto copyFileIn5 =
      Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser, plainSource, inTemp + u".exe");
  ASSERT_TRUE(copyFileIn5) << "no reply";
  EXPECT_EQ(copyFileIn5->status, BrokerStatus::Denied);
  // The two Denied requests log in order: the ".." source as a malformed key, then the .exe
  // destination as outside the subtree.
  ASSERT_TRUE(broker.WaitForLines(2, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] file copy denied: malformed key\n");
  EXPECT_EQ(broker.Lines()[1], "[VantrelBroker] file copy denied: outside Vantrel subtree\n");
}

TEST_F(BrokerFileRequests, CopyInToAShortFormDestinationFolder) {
  const std::u16string longFolder = temp + u"\\LongExchangeSubfolder";
  CreateDirectoryW(WidePtr(longFolder), nullptr);
  wchar_t shortFolder[MAX_PATH];
  // GetShortPathNameW returns the length written without the terminator, or 0 on failure. On a
  // volume with no short names it returns the long form, and the assertion below then stops the
  // test.
  const DWORD n = GetShortPathNameW(WidePtr(longFolder), shortFolder, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(FromWide(shortFolder, n).find(u"LongExchangeSubfolder"), std::u16string::npos)
      << "the folder has a short form to test with";
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  const auto copyFileIn = Ask(RequestKind::CopyFileIn, RegistryHive::CurrentUser,
                              FromWide(full, wcslen(full)), FromWide(shortFolder, n) + u"\\c.png");
  ASSERT_TRUE(copyFileIn) << "no reply";
  EXPECT_EQ(copyFileIn->status, BrokerStatus::Success)
      << "a short-form destination folder is accepted and the copy lands in the long folder";
  // The copy is read back through the long name, so both spellings must reach the same folder.
  EXPECT_EQ(Read(longFolder + u"\\c.png"), (std::vector<uint8_t>{1, 2, 3}));
  DeleteFileW(WidePtr(longFolder + u"\\c.png"));
  RemoveDirectoryW(WidePtr(longFolder));
}

TEST_F(BrokerFileRequests, ExportIntoANewFolderChain) {
  // inTemp, inside the exchange folder, is the export source; its two bytes tell it apart from the
  // source file.
  ASSERT_TRUE(WriteFileAtomically(inTemp, {9, 8}));
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(outDir), MAX_PATH, full, nullptr);
  const std::u16string out = FromWide(full, wcslen(full));
  // Neither a nor b exists yet, so the export must create both.
  const auto exportFile =
      Ask(RequestKind::ExportFile, RegistryHive::CurrentUser, inTemp, out + u"\\a\\b\\copy.png");
  ASSERT_TRUE(exportFile) << "no reply";
  EXPECT_EQ(exportFile->status, BrokerStatus::Success);
  EXPECT_EQ(Read(out + u"\\a\\b\\copy.png"), (std::vector<uint8_t>{9, 8}));
  std::u16string slashed = out + u"/new/flat.png";
  // Every separator becomes '/', including those in the absolute outDir part, and with no
  // backslash left the export makes no folder and fails.
  for (auto& c : slashed) c = c == u'\\' ? u'/' : c;
  const auto exportFile2 = Ask(RequestKind::ExportFile, RegistryHive::CurrentUser, inTemp, slashed);
  ASSERT_TRUE(exportFile2) << "no reply";
  EXPECT_EQ(exportFile2->status, BrokerStatus::Failed) << "forward slashes only: no folder made";
  const auto exportFile3 = Ask(RequestKind::ExportFile, RegistryHive::CurrentUser,
                               temp + u"\\missing.png", out + u"\\flat.png");
  ASSERT_TRUE(exportFile3) << "no reply";
  EXPECT_EQ(exportFile3->status, BrokerStatus::NotFound);
  // A .bmp destination is refused as outside the subtree, while the .png destinations pass the
  // type check.
  const auto exportFile4 =
      Ask(RequestKind::ExportFile, RegistryHive::CurrentUser, inTemp, out + u"\\flat.bmp");
  ASSERT_TRUE(exportFile4) << "no reply";
  EXPECT_EQ(exportFile4->status, BrokerStatus::Denied);
  // The .bmp refusal is the one Denied request here and gives the first line.
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] file export denied: outside Vantrel subtree\n");
}

// Copy in and export refuse device names and dot segments that Windows trims into "..", in
// either path, before any file is touched.
TEST_F(BrokerFileRequests, DeviceNamesAndTrimmedDotSegmentsAreRefused) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  const std::u16string plainSource = FromWide(full, wcslen(full));
  // The folder holding the source, so device names can stand where one of its files or subfolders
  // would be.
  const std::u16string sourceFolder = plainSource.substr(0, plainSource.rfind(u'\\'));
  GetFullPathNameW(WidePtr(outDir), MAX_PATH, full, nullptr);
  const std::u16string out = FromWide(full, wcslen(full));
  const std::u16string tag = FromWide(pipeName);
  ASSERT_TRUE(WriteFileAtomically(inTemp, {9, 8}));
  struct Row {
    RequestKind kind;
    std::u16string from, to;
    const char* why;
  };
  // In every row of both tables the other path is a valid one, so only the named part can cause
  // the refusal.
  const Row copyIn[] = {
      {RequestKind::CopyFileIn, sourceFolder + u"\\NUL.png", inTemp, "a device as the source"},
      {RequestKind::CopyFileIn, sourceFolder + u"\\con\\a.png", inTemp,
       "a device name as a source folder"},
      {RequestKind::CopyFileIn, plainSource, temp + u"\\CON.png", "a device as the destination"},
      {RequestKind::CopyFileIn, plainSource, temp + u"\\LPT\u00b2.png",
       "a device spelled with a superscript digit"},
      {RequestKind::CopyFileIn, plainSource, temp + u"\\.. .\\e2e-escape-" + tag + u".png",
       "a segment Windows trims into \"..\", out of the exchange folder"},
  };
  const Row exports[] = {
      {RequestKind::ExportFile, inTemp, out + u"\\NUL.png", "a device as the destination"},
      {RequestKind::ExportFile, inTemp, out + u"\\sub\\COM3.png",
       "a device as the file name below a folder the export would make"},
      {RequestKind::ExportFile, temp + u"\\PRN.png", out + u"\\a.png", "a device as the source"},
      {RequestKind::ExportFile, inTemp, out + u"\\x\\.. \\a.png",
       "a trimmed dot segment in the destination"},
      {RequestKind::ExportFile, temp + u"\\.. \\src-" + tag + u".png", out + u"\\a.png",
       "a trimmed dot segment that leads the source out of the exchange folder"},
  };
  // Every destination is recorded before any request, so TearDown deletes it even if a broker
  // writes it and an assertion then stops the test.
  for (const Row& r : copyIn) strays.push_back(r.to);
  for (const Row& r : exports) strays.push_back(r.to);
  std::vector<std::string> expected;
  for (const Row& r : copyIn) {
    const auto reply = Ask(r.kind, RegistryHive::CurrentUser, r.from, r.to);
    ASSERT_TRUE(reply) << "no reply: " << r.why;
    EXPECT_EQ(reply->status, BrokerStatus::Denied) << r.why;
    // Each copy-in refusal here logs as a malformed key, unlike the outside-subtree line for a
    // wrong type.
    expected.push_back("[VantrelBroker] file copy denied: malformed key\n");
  }
  for (const Row& r : exports) {
    const auto reply = Ask(r.kind, RegistryHive::CurrentUser, r.from, r.to);
    ASSERT_TRUE(reply) << "no reply: " << r.why;
    EXPECT_EQ(reply->status, BrokerStatus::Denied) << r.why;
    expected.push_back("[VantrelBroker] file export denied: malformed key\n");
  }
  // Lines() must equal the list exactly, so an extra or out-of-order line fails too.
  EXPECT_TRUE(broker.WaitForLines(expected.size(), 10000));
  EXPECT_EQ(broker.Lines(), expected);
  // SetUp never creates outDir, so its absence shows that no refused export, including the sub and
  // x ones, made a folder first.
  EXPECT_EQ(GetFileAttributesW(WidePtr(out)), INVALID_FILE_ATTRIBUTES)
      << "no export created its destination folders";
  // This is where the trimmed ".." segment would have put the escaped copy.
  EXPECT_EQ(GetFileAttributesW(WidePtr(temp + u"\\..\\e2e-escape-" + tag + u".png")),
            INVALID_FILE_ATTRIBUTES)
      << "no copy left the exchange folder";
  // COM10 passes although COM3 is refused, and this export is the first to create out.
  const auto exportFile =
      Ask(RequestKind::ExportFile, RegistryHive::CurrentUser, inTemp, out + u"\\COM10.png");
  ASSERT_TRUE(exportFile) << "no reply";
  EXPECT_EQ(exportFile->status, BrokerStatus::Success) << "an ordinary name exports";
  EXPECT_EQ(Read(out + u"\\COM10.png"), (std::vector<uint8_t>{9, 8}));
  // COM10.png is not among TearDown's files, so it is deleted here; out itself goes in TearDown.
  DeleteFileW(WidePtr(out + u"\\COM10.png"));
}

}  // namespace

}  // namespace vantrel
