#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "tests/windows/broker_fixture.h"

namespace {

// Copy in and export through a real broker, with files and folders of this test's own.
class BrokerFileRequests : public BrokerSession {
 protected:
  void SetUp() override {
    temp = CopyTempFolder();
    CreateDirectoryW(WidePtr(temp), nullptr);
    const std::u16string tag = FromWide(pipeName);
    source = temp + u"\\..\\src-" + tag + u".png";  // outside the exchange folder
    inTemp = temp + u"\\in-" + tag + u".png";
    outDir = temp + u"\\..\\out-" + tag;
    WriteFileAtomically(source, {1, 2, 3});
    StartAndConnect();
  }
  void TearDown() override {
    for (const auto& f : {source, inTemp, outDir + u"\\a\\b\\copy.png", outDir + u"\\flat.png"}) {
      SetFileAttributesW(WidePtr(f), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(WidePtr(f));
    }
    for (const auto& f : strays) DeleteFileW(WidePtr(f));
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
  EXPECT_EQ(Ask(21, 0, source, inTemp)->status, 2);
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  const std::u16string plainSource = FromWide(full, wcslen(full));
  SetFileAttributesW(full, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Ask(21, 0, plainSource, inTemp)->status, 0);
  EXPECT_EQ(GetFileAttributesW(WidePtr(inTemp)) & FILE_ATTRIBUTE_READONLY, 0u)
      << "the copy has normal attributes";
  EXPECT_EQ(Ask(21, 0, plainSource, inTemp)->status, 0) << "so a second copy replaces it";
  EXPECT_EQ(Read(inTemp), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Ask(21, 0, plainSource + u"x.png", inTemp)->status, 1) << "missing source";
  EXPECT_EQ(Ask(21, 0, plainSource, inTemp + u".exe")->status, 2);
  ASSERT_TRUE(broker.WaitForLines(2, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] file copy denied: malformed key\n");
  EXPECT_EQ(broker.Lines()[1], "[VantrelBroker] file copy denied: outside Vantrel subtree\n");
}

TEST_F(BrokerFileRequests, CopyInToAShortFormDestinationFolder) {
  const std::u16string longFolder = temp + u"\\LongExchangeSubfolder";
  CreateDirectoryW(WidePtr(longFolder), nullptr);
  wchar_t shortFolder[MAX_PATH];
  const DWORD n = GetShortPathNameW(WidePtr(longFolder), shortFolder, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(FromWide(shortFolder, n).find(u"LongExchangeSubfolder"), std::u16string::npos)
      << "the folder has a short form to test with";
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  EXPECT_EQ(Ask(21, 0, FromWide(full, wcslen(full)), FromWide(shortFolder, n) + u"\\c.png")->status, 0)
      << "a short-form destination folder is accepted and the copy lands in the long folder";
  EXPECT_EQ(Read(longFolder + u"\\c.png"), (std::vector<uint8_t>{1, 2, 3}));
  DeleteFileW(WidePtr(longFolder + u"\\c.png"));
  RemoveDirectoryW(WidePtr(longFolder));
}

TEST_F(BrokerFileRequests, ExportIntoANewFolderChain) {
  ASSERT_TRUE(WriteFileAtomically(inTemp, {9, 8}));
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(outDir), MAX_PATH, full, nullptr);
  const std::u16string out = FromWide(full, wcslen(full));
  EXPECT_EQ(Ask(22, 0, inTemp, out + u"\\a\\b\\copy.png")->status, 0);
  EXPECT_EQ(Read(out + u"\\a\\b\\copy.png"), (std::vector<uint8_t>{9, 8}));
  std::u16string slashed = out + u"/new/flat.png";
  for (auto& c : slashed) c = c == u'\\' ? u'/' : c;
  EXPECT_EQ(Ask(22, 0, inTemp, slashed)->status, 3) << "forward slashes only: no folder made";
  EXPECT_EQ(Ask(22, 0, temp + u"\\missing.png", out + u"\\flat.png")->status, 1);
  EXPECT_EQ(Ask(22, 0, inTemp, out + u"\\flat.bmp")->status, 2);
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] file export denied: outside Vantrel subtree\n");
}

// Copy in and export refuse device names and dot segments that Windows trims into "..", in
// either path, before any file is touched.
TEST_F(BrokerFileRequests, DeviceNamesAndTrimmedDotSegmentsAreRefused) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(WidePtr(source), MAX_PATH, full, nullptr);
  const std::u16string plainSource = FromWide(full, wcslen(full));
  const std::u16string sourceFolder = plainSource.substr(0, plainSource.rfind(u'\\'));
  GetFullPathNameW(WidePtr(outDir), MAX_PATH, full, nullptr);
  const std::u16string out = FromWide(full, wcslen(full));
  const std::u16string tag = FromWide(pipeName);
  ASSERT_TRUE(WriteFileAtomically(inTemp, {9, 8}));
  struct Row {
    int32_t kind;
    std::u16string from, to;
  };
  const Row copyIn[] = {
      {21, sourceFolder + u"\\NUL.png", inTemp},
      {21, sourceFolder + u"\\con\\a.png", inTemp},
      {21, plainSource, temp + u"\\CON.png"},
      {21, plainSource, temp + u"\\LPT\u00b2.png"},
      {21, plainSource, temp + u"\\.. .\\e2e-escape-" + tag + u".png"},
  };
  const Row exports[] = {
      {22, inTemp, out + u"\\NUL.png"},
      {22, inTemp, out + u"\\sub\\COM3.png"},
      {22, temp + u"\\PRN.png", out + u"\\a.png"},
      {22, inTemp, out + u"\\x\\.. \\a.png"},
      {22, temp + u"\\.. \\src-" + tag + u".png", out + u"\\a.png"},
  };
  for (const Row& r : copyIn) strays.push_back(r.to);
  for (const Row& r : exports) strays.push_back(r.to);
  std::vector<std::string> expected;
  for (const Row& r : copyIn) {
    EXPECT_EQ(Ask(r.kind, 0, r.from, r.to)->status, 2);
    expected.push_back("[VantrelBroker] file copy denied: malformed key\n");
  }
  for (const Row& r : exports) {
    EXPECT_EQ(Ask(r.kind, 0, r.from, r.to)->status, 2);
    expected.push_back("[VantrelBroker] file export denied: malformed key\n");
  }
  EXPECT_TRUE(broker.WaitForLines(expected.size(), 10000));
  EXPECT_EQ(broker.Lines(), expected);
  EXPECT_EQ(GetFileAttributesW(WidePtr(out)), INVALID_FILE_ATTRIBUTES)
      << "no export created its destination folders";
  EXPECT_EQ(GetFileAttributesW(WidePtr(temp + u"\\..\\e2e-escape-" + tag + u".png")),
            INVALID_FILE_ATTRIBUTES)
      << "no copy left the exchange folder";
  EXPECT_EQ(Ask(22, 0, inTemp, out + u"\\COM10.png")->status, 0) << "an ordinary name exports";
  EXPECT_EQ(Read(out + u"\\COM10.png"), (std::vector<uint8_t>{9, 8}));
  DeleteFileW(WidePtr(out + u"\\COM10.png"));
}

}  // namespace
