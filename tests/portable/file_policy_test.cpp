#include <gtest/gtest.h>

#include <string>

#include "broker/policy/file_policy.h"

namespace {

using D = AccessDecision;
const std::u16string Roaming = u"C:\\Users\\u\\AppData\\Roaming";
const std::u16string Temp = u"C:\\Users\\u\\AppData\\Local\\Temp";

struct PathRow {
  std::u16string path;
  D expected;
  const char* why;
};

TEST(FilePolicy, AppDataPaths) {
  const std::u16string R = Roaming;
  const PathRow rows[] = {
      {R + u"\\Vantrel\\cache\\a.dat", D::Allow, "vendor folder, any case"},
      {u"C:/Users/u/AppData/Roaming/vantrel/cache/a.dat", D::Allow, "forward slashes"},
      {u"C:\\\\Users\\u\\AppData\\Roaming\\\\vantrel\\a.dat", D::Allow, "doubled separators"},
      {R + u"\\vantrel0A1B2C3D\\a.dat", D::Allow, "vendor folder with 8 hex digits"},
      {R + u"\\vantrel0a1b2c3\\a.dat", D::OutsideSubtree, "7 digits"},
      {R + u"\\vantrel0a1b2c3d4\\a.dat", D::OutsideSubtree, "9 digits"},
      {R + u"\\vantrelg0000000\\a.dat", D::OutsideSubtree, "not hex"},
      {R + u"\\vantrel-data\\a.dat", D::OutsideSubtree, "other suffix"},
      {R + u"\\vantrel", D::Allow, "the vendor folder itself"},
      {R, D::OutsideSubtree, "the root itself"},
      {R + u"\\", D::OutsideSubtree, "the root with a trailing separator"},
      {R + u"\\vantrel\\..\\other.dat", D::Malformed, "climbing out"},
      {R + u"\\vantrel\\sub\\..", D::Malformed, "trailing .."},
      {R + u"\\Other\\a.dat", D::OutsideSubtree, "another vendor"},
      {u"D:\\x\\vantrel\\a.dat", D::OutsideSubtree, "another drive"},
      {u"C:\\Users\\u\\AppData\\RoamingX\\vantrel\\a.dat", D::OutsideSubtree,
       "a sibling whose name extends the root"},
      {u"\\\\?\\" + R + u"\\vantrel\\a.dat", D::OutsideSubtree, "long-path prefix is not the root"},
      {u"\\\\.\\" + R + u"\\vantrel\\a.dat", D::OutsideSubtree, "device prefix is not the root"},
      {u"\\\\server\\share\\vantrel\\a.dat", D::OutsideSubtree, "UNC"},
      {R + u"\\VANTRE~1\\a.dat", D::OutsideSubtree, "8.3 alias of the vendor folder"},
      {R + u"\\vantrel.\\a.dat", D::OutsideSubtree, "trailing dot on the vendor folder"},
      {R + u"\\vantrel \\a.dat", D::OutsideSubtree, "trailing space on the vendor folder"},
      {R + u"\\.\\vantrel\\a.dat", D::OutsideSubtree, "a '.' where the vendor folder must be"},
      // The stream stays inside the vendor's own file; the policy has no colon test here.
      {R + u"\\vantrel\\a.dat:stream", D::Allow, "alternate data stream of a vendor file"},
      {R + std::u16string(u"\\vantrel\\a\0b", 12), D::Malformed, "NUL in the middle"},
      {R + u"\\vantrel\\\u00e9t\u00e9.dat", D::Allow, "non-ASCII names below the vendor folder"},
      {R + u"\\VANT\u0212EL\\a.dat", D::OutsideSubtree, "non-ASCII look-alike letters"},
      {u"", D::Malformed, "empty path"},
      {u"\\/\\/", D::Malformed, "separators only"},
  };
  for (const PathRow& r : rows) {
    EXPECT_EQ(CheckAppDataPath(r.path, Roaming), r.expected) << r.why;
  }
  EXPECT_EQ(CheckAppDataPath(Roaming + u"\\vantrel\\a.dat", u""), D::Malformed) << "no root";
  EXPECT_EQ(CheckAppDataPath(Roaming + u"\\vantrel\\a.dat", Roaming + u"\\"), D::Allow)
      << "a root with a trailing separator is normalised";
}

struct CopyRow {
  std::u16string source, destination;
  D expected;
  const char* why;
};

TEST(FilePolicy, CopyIn) {
  const std::u16string T = Temp;
  const CopyRow rows[] = {
      {u"D:\\Pictures\\a.JPG", T + u"\\a.jpg", D::Allow, "any drive source, same extension"},
      {u"\\\\server\\share\\a.jpg", T + u"\\a.jpg", D::Malformed, "UNC source"},
      {u"D:\\a.jpg", T + u"\\a.jpeg", D::OutsideSubtree, "different list entries"},
      {u"D:\\a.exe", T + u"\\a.exe", D::OutsideSubtree, "not a listed type"},
      {u"D:\\a.pdf", u"D:\\b.pdf", D::OutsideSubtree, "destination outside the exchange folder"},
      {u"D:\\a.pdf:stream", T + u"\\a.pdf", D::Malformed, "a colon after the drive"},
      {u"D:\\a.pdf", T + u"\\a.pdf:x.pdf", D::Malformed, "stream on the destination"},
      {u"D:\\a.pdf", T + u"\\.pdf", D::Allow, "a file named only by its extension"},
      {u"D:\\.pdf", T + u"\\a.pdf", D::Allow, "the whole path is longer than its extension"},
      {u"D:\\a.pdf", T + u"\\..\\a.pdf", D::Malformed, "climbing out of the exchange folder"},
      {u"D:\\x\\..\\a.pdf", T + u"\\a.pdf", D::Malformed, ".. in the source"},
      {u"D:\\a.pdf", T + u"X\\a.pdf", D::OutsideSubtree, "a sibling extending the root name"},
      {u"D:\\a.pdf", u"\\\\?\\" + T + u"\\a.pdf", D::Malformed, "long-path prefix"},
      {u"a.pdf", T + u"\\a.pdf", D::Malformed, "relative source"},
      {u"D:a.pdf", T + u"\\a.pdf", D::Malformed, "drive-relative source"},
      {u"D:\\a.tiff", T + u"\\a.tif", D::OutsideSubtree, ".tiff is not .tif"},
      {u"", T + u"\\a.pdf", D::Malformed, "empty source"},
  };
  for (const CopyRow& r : rows) {
    EXPECT_EQ(CheckCopyIn(r.source, r.destination, Temp), r.expected) << r.why;
  }
  EXPECT_EQ(CheckCopyIn(u"D:\\a.pdf", Temp + u"\\a.pdf", u""), D::Malformed) << "no root";
}

TEST(FilePolicy, Export) {
  const std::u16string T = Temp;
  const CopyRow rows[] = {
      {T + u"\\out.png", u"\\\\server\\share\\out.png", D::Allow, "a share is a valid target"},
      {T + u"\\out.png", u"E:\\reports\\out.PNG", D::Allow, "any drive"},
      {T + u"\\out.png", u"\\\\?\\C:\\out.png", D::Malformed, "long-path prefix"},
      {T + u"\\out.png", u"//./C:/out.png", D::Malformed, "device prefix with forward slashes"},
      {T + u"\\a.jpeg", u"E:\\a.jpeg", D::OutsideSubtree, ".jpeg is not exported"},
      {T + u"\\a.png", u"E:\\b.bmp", D::OutsideSubtree, "extension changes"},
      {T + u"\\noext", u"E:\\noext", D::OutsideSubtree, "no extension"},
      {T + u"\\dir.png\\file", u"E:\\file", D::OutsideSubtree, "dot in a folder name"},
      {u"D:\\elsewhere\\a.png", u"E:\\a.png", D::OutsideSubtree, "source outside the folder"},
      {T + u"\\..\\a.png", u"E:\\a.png", D::Malformed, ".. in the source"},
      {T + u"\\a.png", u"E:\\x\\..\\a.png", D::Malformed, ".. in the destination"},
      {T + u"\\a.png", u"E:\\a.png:s", D::Malformed, "stream on the destination"},
      {T + u"\\a.png", u"relative.png", D::Malformed, "relative destination"},
  };
  for (const CopyRow& r : rows) {
    EXPECT_EQ(CheckExport(r.source, r.destination, Temp), r.expected) << r.why;
  }
}

TEST(FilePolicy, PathHelpers) {
  EXPECT_EQ(NormalizeFilePath(u"\\\\server//share\\"), u"server\\share");
  EXPECT_EQ(NormalizeFilePath(u"C:\\"), u"C:");
  EXPECT_TRUE(IsDriveAbsolutePath(u"c:/x"));
  EXPECT_FALSE(IsDriveAbsolutePath(u"1:\\x"));
  EXPECT_FALSE(IsDriveAbsolutePath(u"C:"));
  EXPECT_TRUE(IsAbsolutePath(u"\\/server/share"));
  EXPECT_FALSE(IsAbsolutePath(u"\\\\?\\x"));
  EXPECT_FALSE(IsAbsolutePath(u"\\\\.\\pipe\\x"));
  EXPECT_EQ(PathExtension(u"a\\b.c\\d"), u"");
  EXPECT_EQ(PathExtension(u"a\\b.tar.gz"), u".gz");
  EXPECT_EQ(MatchCopyInExtension(u".pdf"), std::nullopt) << "nothing but an extension";
  EXPECT_EQ(MatchCopyInExtension(u"x.jpeg"), std::optional<std::u16string_view>(u".jpeg"));
  EXPECT_TRUE(IsUnderRoot(u"c:\\t\\a", u"c:\\t"));
  EXPECT_FALSE(IsUnderRoot(u"c:\\tx\\a", u"c:\\t"));
  EXPECT_FALSE(IsUnderRoot(u"c:\\t\\", u"c:\\t")) << "needs a unit after the separator";
}

}  // namespace
