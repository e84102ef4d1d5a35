/*
 * Exercises the broker's file and library helpers, each fixture test working inside its own new
 * folder under the temporary folder. SetUp makes that folder and TearDown deletes it with plain
 * Win32 calls, so a test may leave files and subfolders behind. The tests cover whole-file reads
 * capped at MaxReadFileSize, and writes that replace a file whole, pass through a ".tmp" sibling
 * and create at most one missing folder level. They also cover ReadOnlyFile locking out writers
 * until it closes, and ExpandLongDirectory restoring a folder's long name. CopyTempFolder's shape
 * and SystemLibrary lookups that return nullptr instead of failing are checked last.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "broker/common/system_library.h"
#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"

namespace vantrel {

namespace {

// A fresh folder under the prefix's temporary folder, removed afterwards.
class VendorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so tests in one process get distinct folders, e.g. "...-4120-1" then "...-4120-2";
    // GetTempPathW ends its path with a backslash, hence none is added.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir = FromWide(temp) + u"vantrel-files-" + FromWide(std::to_wstring(GetCurrentProcessId())) + u"-" +
          FromWide(std::to_wstring(++counter));
    // Without its folder the test body is skipped.
    ASSERT_TRUE(CreateDirectoryW(WidePtr(dir), nullptr));
  }
  void TearDown() override {
    // Shell-free recursive removal of the little tree a test made.
    RemoveTree(dir);
  }
  // Depth first: files are reset to normal attributes so read-only ones can be deleted, subfolders
  // are emptied, and the folder goes last because RemoveDirectoryW only removes empty folders.
  static void RemoveTree(const std::u16string& path) {
    WIN32_FIND_DATAW found;
    const std::u16string pattern = path + u"\\*";
    HANDLE search = FindFirstFileW(WidePtr(pattern), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::u16string name = FromWide(found.cFileName, wcslen(found.cFileName));
        // These entries name the folder itself and its parent and would recurse without end.
        if (name == u"." || name == u"..") continue;
        const std::u16string child = path + u"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          SetFileAttributesW(WidePtr(child), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(WidePtr(child));
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(WidePtr(path));
  }
  static bool Exists(const std::u16string& path) {
    return GetFileAttributesW(WidePtr(path)) != INVALID_FILE_ATTRIBUTES;
  }
  std::u16string dir;
};

TEST_F(VendorFiles, ReadsWholeFilesUpToTheLimit) {
  // Starts non-empty so the empty read must clear it.
  std::vector<uint8_t> bytes{9};
  ASSERT_TRUE(WriteFileAtomically(dir + u"\\empty", {}));
  EXPECT_TRUE(ReadWholeFile(dir + u"\\empty", bytes));
  EXPECT_TRUE(bytes.empty());
  std::vector<uint8_t> limit(MaxReadFileSize);
  // Every 4093rd byte is set to the low 8 bits of its offset, so a misplaced chunk would differ.
  for (size_t i = 0; i < limit.size(); i += 4093) limit[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(WriteFileAtomically(dir + u"\\limit", limit));
  EXPECT_TRUE(ReadWholeFile(dir + u"\\limit", bytes));
  EXPECT_EQ(bytes, limit);
  // MaxReadFileSize + 1 bytes, one over the cap.
  limit.push_back(1);
  ASSERT_TRUE(WriteFileAtomically(dir + u"\\over", limit));
  EXPECT_FALSE(ReadWholeFile(dir + u"\\over", bytes)) << "one byte over the limit";
  EXPECT_FALSE(ReadWholeFile(dir + u"\\missing", bytes));
}

TEST_F(VendorFiles, AnOpenReadOnlyFileHoldsStillUntilItIsClosed) {
  // A file read goes out while it is being read: nobody may change the file meanwhile.
  const std::u16string path = dir + u"\\held";
  ASSERT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(10, 'a')));
  {
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.size(), 10u);
    UniqueFileHandle writer{CreateFileW(WidePtr(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr)};
    EXPECT_FALSE(writer) << "a writer is shut out";
    // The replacing write goes through a rename, which the open file blocks just like a writer.
    EXPECT_FALSE(WriteFileAtomically(path, {1})) << "a replacing rename is shut out";
    EXPECT_FALSE(DeleteFileW(WidePtr(path))) << "a delete is shut out";
    uint8_t bytes[10] = {};
    ASSERT_TRUE(file.Read(bytes, 6));
    ASSERT_TRUE(file.Read(bytes + 6, 4));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), std::vector<uint8_t>(10, 'a'));
    // All 10 bytes were read in the two calls above, so even one more byte fails.
    EXPECT_FALSE(file.Read(bytes, 1)) << "nothing past the end";
  }
  // Once the scope closes ReadOnlyFile, the same replacing write succeeds.
  EXPECT_TRUE(WriteFileAtomically(path, {1})) << "closed, the file is free again";
}

TEST(SystemLibrary, LoadsFromTheSystemFolderAndReportsWhatCannotBeHad) {
  SystemLibrary kernel(L"kernel32.dll");
  EXPECT_EQ(FindSystemFunction<decltype(GetTickCount64)>(kernel, "GetTickCount64"),
            &GetTickCount64);
  // A missing function, or any function in a library that failed to load, yields nullptr instead
  // of an error.
  EXPECT_EQ(kernel.Find("NoSuchFunctionAnywhere"), nullptr);
  SystemLibrary missing(L"vantrel-no-such-library.dll");
  EXPECT_EQ(missing.Find("GetTickCount64"), nullptr);
  // The deferred libraries are real and carry what the broker asks of them.
  EXPECT_NE(Shell32Library().Find("ShellExecuteW"), nullptr);
  EXPECT_NE(Ole32Library().Find("CoInitializeEx"), nullptr);
  EXPECT_NE(WinInetLibrary().Find("InternetOpenUrlW"), nullptr);
}

TEST_F(VendorFiles, WritesCreateOneFolderLevelAndReuseAStaleTemporary) {
  EXPECT_TRUE(WriteFileAtomically(dir + u"\\new\\f", {1}));
  // Two missing levels fail, and the first level is not left behind either.
  EXPECT_FALSE(WriteFileAtomically(dir + u"\\a\\b\\f", {1})) << "only one level is created";
  EXPECT_FALSE(Exists(dir + u"\\a"));
  // Forward slashes only: no folder is made before the write.
  std::wstring slashed(WidePtr(dir));
  for (auto& c : slashed) c = c == L'\\' ? L'/' : c;
  // Forward slashes are not taken as folder separators here, so the missing folder is not created
  // and the write fails.
  EXPECT_FALSE(WriteFileAtomically(FromWide(slashed) + u"/made/f", {1}));
  EXPECT_FALSE(Exists(dir + u"\\made"));
  // A leftover "f.tmp" with other bytes is overwritten and gone after the next write of f.
  ASSERT_TRUE(WriteFileAtomically(dir + u"\\f.tmp", {7, 7, 7}));  // left by an earlier failure
  ASSERT_TRUE(WriteFileAtomically(dir + u"\\f", {5}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(dir + u"\\f", bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>{5});
  EXPECT_FALSE(Exists(dir + u"\\f.tmp"));
}

// A reader thread loops ReadWholeFile while 30 writes alternate b (200000 bytes, first) and a
// (100000); any successful read matching neither counts as torn.
TEST_F(VendorFiles, ReaderSeesOldOrNewContentWhole) {
  const std::u16string target = dir + u"\\swap";
  const std::vector<uint8_t> a(100000, 'a'), b(200000, 'b');
  ASSERT_TRUE(WriteFileAtomically(target, a));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    std::vector<uint8_t> seen;
    while (!stop) {
      if (ReadWholeFile(target, seen)) {
        ++reads;
        if (seen != a && seen != b) ++torn;
      }
    }
  });
  for (int i = 0; i < 30; ++i) WriteFileAtomically(target, i % 2 ? a : b);
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

// Judged by what the expansion names, not by the system call it is built on: the folder this
// test made, under the name it was made with.
TEST_F(VendorFiles, ExpandLongDirectory) {
  const std::u16string longFolder = dir + u"\\LongFolderName";
  ASSERT_TRUE(CreateDirectoryW(WidePtr(longFolder), nullptr));
  wchar_t shortForm[MAX_PATH];
  // On success n is the short path's length without the terminator.
  const DWORD n = GetShortPathNameW(WidePtr(longFolder), shortForm, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::u16string shortFolder = FromWide(shortForm, n);
  const std::u16string expanded = ExpandLongDirectory(shortFolder + u"\\file.png");
  const std::u16string tail = u"\\LongFolderName\\file.png";
  ASSERT_GE(expanded.size(), tail.size());
  EXPECT_EQ(expanded.substr(expanded.size() - tail.size()), tail)
      << "the folder's own name comes back, the file name stays as given";
  // 9 is the length of "\file.png", leaving the expanded folder.
  const std::u16string expandedFolder = expanded.substr(0, expanded.size() - 9);
  EXPECT_NE(GetFileAttributesW(WidePtr(expandedFolder)) & FILE_ATTRIBUTE_DIRECTORY, 0u)
      << "the expansion names an existing folder";
  // A folder made through the expanded path and found through the long one proves both name the
  // same folder.
  EXPECT_TRUE(CreateDirectoryW(WidePtr(expandedFolder + u"\\inner"), nullptr));
  EXPECT_NE(GetFileAttributesW(WidePtr(longFolder + u"\\inner")), INVALID_FILE_ATTRIBUTES)
      << "and it is the folder this test made";
  RemoveDirectoryW(WidePtr(longFolder + u"\\inner"));
  // A missing folder, a bare name and a leading separator with nothing before it come back
  // unchanged.
  EXPECT_EQ(ExpandLongDirectory(dir + u"\\missing\\f"), dir + u"\\missing\\f");
  EXPECT_EQ(ExpandLongDirectory(u"bare.png"), u"bare.png");
  EXPECT_EQ(ExpandLongDirectory(u"\\only"), u"\\only");
  const std::u16string withSeparator = ExpandLongDirectory(longFolder + u"\\");
  ASSERT_GE(withSeparator.size(), 16u);
  // 16 characters: a backslash, the 14 of "LongFolderName" and the trailing backslash.
  EXPECT_EQ(withSeparator.substr(withSeparator.size() - 16), u"\\LongFolderName\\")
      << "a trailing separator stays as the whole tail";
}

TEST(CopyTempFolder, EndsInTempWithoutSeparator) {
  const std::u16string folder = CopyTempFolder();
  // At least 6, so something precedes the 5-character "\Temp".
  ASSERT_GE(folder.size(), 6u);
  EXPECT_EQ(folder.substr(folder.size() - 5), u"\\Temp");
}

}  // namespace

}  // namespace vantrel
