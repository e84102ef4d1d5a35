/*
 * Tests the broker's file policy, which judges paths from plug-ins against a root folder and
 * answers Allow, OutsideSubtree or Malformed. CheckAppDataPath and CheckAppDataWrite gate the
 * vendor folder below the roaming application-data root; CheckCopyIn and CheckExport gate copies
 * into and out of the temporary exchange folder by extension; MayExpandBeforeCheck decides which
 * paths may be expanded before those checks. In the tables Malformed marks text that Windows could
 * resolve somewhere other than where it reads, such as "..", device names, streams, prefixes or
 * NUL, while OutsideSubtree marks a well-formed path in the wrong place. Some rows show that an
 * earlier refusal keeps its decision.
 */
#include <gtest/gtest.h>

#include <string>

#include "broker/policy/file_policy.h"

namespace vantrel {

namespace {

using D = AccessDecision;
// Both roots are drive paths; the network-root rows build their own shares.
const std::u16string Roaming = u"C:\\Users\\u\\AppData\\Roaming";
const std::u16string Temp = u"C:\\Users\\u\\AppData\\Local\\Temp";

// One path, the decision expected for it, and the reason printed when it differs.
struct PathRow {
  std::u16string path;
  D expected;
  const char* why;
};

TEST(FilePolicy, AppDataPaths) {
  const std::u16string R = Roaming;
  // The vendor folder is "vantrel" in any case, optionally followed by exactly eight hex digits;
  // it and anything below it may be read, but the root itself may not.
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
    // The same Roaming root for every row.
    EXPECT_EQ(CheckAppDataPath(r.path, Roaming), r.expected) << r.why;
  }
  // An empty root allows nothing and reports Malformed.
  EXPECT_EQ(CheckAppDataPath(Roaming + u"\\vantrel\\a.dat", u""), D::Malformed) << "no root";
  // A root with a trailing separator matches like one without it.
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
  // Copy-in rows: the source may be any absolute drive path but not a share, the destination must
  // lie below the exchange folder, and both must carry the same listed extension in any case;
  // .jpeg and .jpg are separate entries.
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
  // An empty exchange root refuses every copy as Malformed.
  EXPECT_EQ(CheckCopyIn(u"D:\\a.pdf", Temp + u"\\a.pdf", u""), D::Malformed) << "no root";
}

TEST(FilePolicy, Export) {
  const std::u16string T = Temp;
  // Export rows mirror copy-in: the source must lie below the exchange folder, the destination may
  // be any drive or share, and the extension must be exported and stay the same; .jpeg is not
  // exported.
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

// Windows opens a component named like a device as the device, whatever its extension and
// trailing dots and spaces. No path handed to the file system may hold one.
TEST(FilePolicy, DeviceNamesAreRefusedInEveryPath) {
  // V ends with a separator, so each row adds one component inside the vendor folder.
  const std::u16string V = Roaming + u"\\vantrel\\";
  // The name before the first dot, with trailing dots and spaces trimmed, is compared in any case;
  // COM and LPT count with a digit 0 to 9 or superscript one to three, so COM10 or superscript
  // four stay ordinary names.
  const PathRow appData[] = {
      {V + u"LPT1", D::Malformed, "printer port"},
      {V + u"COM1.dat", D::Malformed, "serial port with an extension"},
      {V + u"con", D::Malformed, "lower case"},
      {V + u"Nul.tar.gz", D::Malformed, "only the text before the first dot counts"},
      {V + u"aux .txt", D::Malformed, "spaces before the extension"},
      {V + u"prn. .", D::Malformed, "trailing dots and spaces"},
      {V + u"NUL:stream", D::Malformed, "a stream of a device"},
      {V + u"CONIN$", D::Malformed, "console input"},
      {V + u"conout$.log", D::Malformed, "console output"},
      {V + u"COM\u00b9", D::Malformed, "superscript one"},
      {V + u"com\u00b2.x", D::Malformed, "superscript two"},
      {V + u"LPT\u00b3", D::Malformed, "superscript three"},
      {V + u"COM0", D::Malformed, "port zero"},
      {V + u"lpt0.txt", D::Malformed, "printer port zero"},
      {V + u"con\\a.dat", D::Malformed, "a device name as a folder"},
      {V + u"COM10.dat", D::Allow, "two digits: an ordinary name"},
      {V + u"COM\u2074", D::Allow, "superscript four is no port digit"},
      {V + u"console.txt", D::Allow, "a device name as a prefix"},
      {V + u"nul_1.txt", D::Allow, "a device name followed by other letters"},
      {V + u"a.con", D::Allow, "a device name as the extension"},
      {Roaming + u"\\Other\\CON", D::OutsideSubtree, "an earlier refusal keeps its decision"},
  };
  // A device row names something inside the vendor folder, so the only refusal it meets is the
  // device test.
  for (const PathRow& r : appData) {
    EXPECT_EQ(CheckAppDataPath(r.path, Roaming), r.expected) << r.why;
  }
  const std::u16string T = Temp;
  // Source and destination are both checked, including folders along the source path.
  const CopyRow copyIn[] = {
      {u"D:\\COM1.jpg", T + u"\\a.jpg", D::Malformed, "device source"},
      {u"D:\\x\\nul\\a.jpg", T + u"\\a.jpg", D::Malformed, "device folder in the source"},
      {u"D:\\a.jpg", T + u"\\CON.jpg", D::Malformed, "device destination"},
      {u"D:\\a.jpg", T + u"\\LPT\u00b9.jpg", D::Malformed, "superscript port destination"},
      {u"D:\\com10.jpg", T + u"\\a.jpg", D::Allow, "not a device"},
      {u"D:\\CON.exe", T + u"\\a.exe", D::OutsideSubtree, "an earlier refusal keeps its decision"},
  };
  for (const CopyRow& r : copyIn) {
    EXPECT_EQ(CheckCopyIn(r.source, r.destination, Temp), r.expected) << r.why;
  }
  // A share named like a device is refused too, since its component is a device name.
  const CopyRow exports[] = {
      {T + u"\\NUL.png", u"E:\\a.png", D::Malformed, "device source"},
      {T + u"\\a.png", u"E:\\PRN.png", D::Malformed, "printer destination"},
      {T + u"\\a.png", u"\\\\srv\\aux\\a.png", D::Malformed, "a share named like a device"},
      {T + u"\\a.png", u"E:\\console.png", D::Allow, "not a device"},
  };
  for (const CopyRow& r : exports) {
    EXPECT_EQ(CheckExport(r.source, r.destination, Temp), r.expected) << r.why;
  }
}

// The root is compared after leading separators are dropped; the path must also be written in
// the root's own form, or Windows resolves it somewhere else.
TEST(FilePolicy, PathsMustBeAbsoluteInTheRootsForm) {
  // Against a drive root the path must itself begin with the drive letter; leading separators
  // before "C:" make it rooted on the current drive or a server named C:.
  const PathRow driveRoot[] = {
      {u"\\" + Roaming + u"\\vantrel\\x", D::Malformed, "rooted on the current drive"},
      {u"\\\\" + Roaming + u"\\vantrel\\x", D::Malformed, "a server called C:"},
      {u"//C:/Users/u/AppData/Roaming/vantrel/x", D::Malformed, "the same with forward slashes"},
      {u"\\/C:\\Users\\u\\AppData\\Roaming\\vantrel\\x", D::Malformed, "mixed slashes"},
      {u"c:/users/u/appdata/roaming/vantrel/x", D::Allow, "a drive path in any spelling"},
  };
  for (const PathRow& r : driveRoot) {
    EXPECT_EQ(CheckAppDataPath(r.path, Roaming), r.expected) << r.why;
  }
  // Against a network root only exactly two leading separators, of either kind, give the same
  // share.
  const std::u16string share = u"\\\\srv\\share\\u\\AppData\\Roaming";
  const PathRow uncRoot[] = {
      {share + u"\\vantrel\\a.dat", D::Allow, "the root's own form"},
      {u"//srv/share/u/AppData/Roaming/vantrel/a.dat", D::Allow, "forward slashes"},
      {u"srv\\share\\u\\AppData\\Roaming\\vantrel\\a.dat", D::Malformed,
       "relative: resolved against the broker's current folder"},
      {u"\\srv\\share\\u\\AppData\\Roaming\\vantrel\\a.dat", D::Malformed,
       "rooted: resolved on the current drive"},
      {u"\\\\\\srv\\share\\u\\AppData\\Roaming\\vantrel\\a.dat", D::Malformed,
       "three leading separators"},
      {u"C:\\srv\\share\\u\\AppData\\Roaming\\vantrel\\a.dat", D::OutsideSubtree,
       "a drive path is not below a network root"},
      {u"\\\\?\\UNC\\srv\\share\\u\\AppData\\Roaming\\vantrel\\a.dat", D::OutsideSubtree,
       "long-path form"},
  };
  for (const PathRow& r : uncRoot) {
    EXPECT_EQ(CheckAppDataPath(r.path, share), r.expected) << r.why;
  }
  // A root that is not absolute in any form allows nothing.
  EXPECT_EQ(CheckAppDataPath(u"AppData\\Roaming\\vantrel\\a.dat", u"AppData\\Roaming"),
            D::Malformed)
      << "a root in no absolute form allows nothing";

  const std::u16string netTemp = u"\\\\srv\\share\\Temp";
  // Export sources follow the same rule for a network exchange folder: two separators pass and
  // three are refused.
  EXPECT_EQ(CheckExport(netTemp + u"\\a.png", u"E:\\a.png", netTemp), D::Allow)
      << "an export source in the network root's own form";
  EXPECT_EQ(CheckExport(u"\\\\\\srv\\share\\Temp\\a.png", u"E:\\a.png", netTemp), D::Malformed)
      << "an export source with three leading separators";
  // The destination is checked on its own: three leading separators are not taken as a network
  // path.
  EXPECT_EQ(CheckExport(Temp + u"\\a.png", u"\\\\\\srv\\share\\a.png", Temp), D::Malformed)
      << "an export destination with three leading separators is no plain network path";
}

// Windows trims trailing dots and spaces from segments, so ".. " or ".. ." can become "..".
TEST(FilePolicy, SegmentsOfDotsAndSpacesThatCanBecomeDotDot) {
  const std::u16string V = Roaming + u"\\vantrel\\";
  // After trimming trailing dots and spaces, a segment of two or more dots is refused; a single
  // dot stays allowed, and dots beside other letters are ordinary names.
  const PathRow appData[] = {
      {V + u".. \\..\\escape.dat", D::Malformed, "the plain .. is refused as before"},
      {V + u"x\\.. \\..\\..\\escape.dat", D::Malformed, "a trailing space"},
      {V + u"x\\.. .", D::Malformed, "a trailing dot and space at the end"},
      {V + u"...\\x", D::Malformed, "three dots"},
      {V + u" ..\\x", D::Malformed, "a leading space"},
      {V + u".\\a.dat", D::Allow, "a single dot names the same folder"},
      {V + u". \\a.dat", D::Allow, "one dot and a space"},
      {V + u"a..b.dat", D::Allow, "dots inside a name"},
      {V + u"..a", D::Allow, "dots followed by a letter"},
  };
  for (const PathRow& r : appData) {
    EXPECT_EQ(CheckAppDataPath(r.path, Roaming), r.expected) << r.why;
  }
  const std::u16string T = Temp;
  // The same trimming applies to both copy-in paths and both export paths.
  EXPECT_EQ(CheckCopyIn(u"D:\\a.jpg", T + u"\\.. .\\a.jpg", Temp), D::Malformed)
      << "climbing out of the exchange folder";
  EXPECT_EQ(CheckCopyIn(u"D:\\x\\ ..\\a.jpg", T + u"\\a.jpg", Temp), D::Malformed)
      << "in the source";
  EXPECT_EQ(CheckExport(T + u"\\.. \\a.png", u"E:\\a.png", Temp), D::Malformed)
      << "a source that leaves the exchange folder";
  EXPECT_EQ(CheckExport(T + u"\\a.png", u"E:\\x\\...\\a.png", Temp), D::Malformed)
      << "in the destination";
}

// A write creates "<path>.tmp" and moves it onto the path: naming the vendor folder itself
// would create files beside it, in the application-data root.
TEST(FilePolicy, AWriteMustNameSomethingBelowTheVendorFolder) {
  const std::u16string R = Roaming;
  // For writes, after "." segments are dropped, something must remain below the vendor folder; the
  // folder itself or a numbered one is OutsideSubtree, while other refusals match those for reads.
  const PathRow rows[] = {
      {R + u"\\vantrel", D::OutsideSubtree, "the vendor folder itself"},
      {R + u"\\Vantrel\\", D::OutsideSubtree, "with a trailing separator"},
      {R + u"\\vantrel0A1B2C3D", D::OutsideSubtree, "a numbered vendor folder"},
      {R + u"\\vantrel\\.", D::OutsideSubtree, "a dot segment names the folder"},
      {R + u"\\vantrel\\ . \\.", D::OutsideSubtree, "segments Windows drops"},
      {R + u"\\vantrel\\a.dat", D::Allow, "a file in the vendor folder"},
      {R + u"\\vantrel\\sub", D::Allow, "a name below the vendor folder"},
      {R + u"\\vantrel\\sub\\.", D::Allow, "names a folder inside: the write fails there"},
      {R + u"\\vantrel\\.x", D::Allow, "a name beginning with a dot"},
      {R + u"\\Other", D::OutsideSubtree, "refused as for a read"},
      {R + u"\\vantrel\\..\\x", D::Malformed, "refused as for a read"},
  };
  for (const PathRow& r : rows) {
    EXPECT_EQ(CheckAppDataWrite(r.path, Roaming), r.expected) << r.why;
  }
  // Only writes are narrowed: the folder itself passes the read check.
  EXPECT_EQ(CheckAppDataPath(R + u"\\vantrel", Roaming), D::Allow)
      << "reading, testing or removing the folder itself stays allowed";
  // An empty root again refuses as Malformed.
  EXPECT_EQ(CheckAppDataWrite(R + u"\\vantrel\\a", u""), D::Malformed) << "no root";
}

// Copy in and export expand a path before the check; only a path that could pass it may be
// handed to the file system that early.
TEST(FilePolicy, WhatMayBeExpandedBeforeTheCheck) {
  struct Row {
    std::u16string path, root;
    bool expected;
    const char* why;
  };
  const std::u16string share = u"\\\\srv\\share\\Temp";
  // Only paths that could pass a later check may be expanded: on the exchange folder's own drive,
  // or on its own server and share in any case; other drives, hosts, prefixes, device names,
  // trimmed dot segments, relative, rooted, empty and NUL paths all give false.
  const Row rows[] = {
      {Temp + u"\\a.png", Temp, true, "in the exchange folder"},
      {u"c:/Users/u/x.png", Temp, true, "the exchange folder's drive, any case and slash"},
      {u"D:\\Pictures\\a.png", Temp, false,
       "another drive may be a mapped share, and nothing on it lies below the root"},
      {u"\\\\srv\\share\\a.png", Temp, false, "another host"},
      {u"//srv/share/a.png", Temp, false, "another host, forward slashes"},
      {u"\\\\?\\C:\\a.png", Temp, false, "long-path form"},
      {u"\\\\.\\pipe\\x", Temp, false, "device namespace"},
      {u"C:\\COM1\\a.png", Temp, false, "a device name"},
      {u"C:\\x\\.. \\a.png", Temp, false, "a trimmed dot segment"},
      {u"relative\\a.png", Temp, false, "relative"},
      {u"\\C:\\x\\a.png", Temp, false, "rooted"},
      {u"", Temp, false, "empty"},
      {std::u16string(u"C:\\a\0.png", 9), Temp, false, "NUL"},
      {share + u"\\x\\a.png", share, true, "the network root's own share"},
      {u"\\\\SRV\\Share\\other\\a.png", share, true, "same server and share in another case"},
      {u"\\\\evil\\share\\Temp\\a.png", share, false, "another server"},
      {u"\\\\srv\\share2\\Temp\\a.png", share, false, "another share on the same server"},
      {u"\\\\srv\\share", share, false, "the share itself"},
      {u"C:\\Temp\\a.png", share, false, "a drive path can never be below a network root"},
  };
  for (const Row& r : rows) {
    // Each row brings its own root, so drive and network roots are checked in one table.
    EXPECT_EQ(MayExpandBeforeCheck(r.path, r.root), r.expected) << r.why;
  }
}

TEST(FilePolicy, PathHelpers) {
  // Leading and trailing separators are dropped and mixed or doubled ones fold into one backslash.
  EXPECT_EQ(NormalizeFilePath(u"\\\\server//share\\"), u"server\\share");
  // A drive root loses its trailing separator as well.
  EXPECT_EQ(NormalizeFilePath(u"C:\\"), u"C:");
  EXPECT_TRUE(IsDriveAbsolutePath(u"c:/x"));
  EXPECT_FALSE(IsDriveAbsolutePath(u"1:\\x"));
  // A drive letter needs a separator after the colon to be absolute.
  EXPECT_FALSE(IsDriveAbsolutePath(u"C:"));
  // Any two leading separators form a network path, but the long-path and device prefixes do not
  // count as absolute.
  EXPECT_TRUE(IsAbsolutePath(u"\\/server/share"));
  EXPECT_FALSE(IsAbsolutePath(u"\\\\?\\x"));
  EXPECT_FALSE(IsAbsolutePath(u"\\\\.\\pipe\\x"));
  // The extension comes only from the last component, so a dot in a folder name gives none.
  EXPECT_EQ(PathExtension(u"a\\b.c\\d"), u"");
  EXPECT_EQ(PathExtension(u"a\\b.tar.gz"), u".gz");
  // A name that is only an extension matches nothing.
  EXPECT_EQ(MatchCopyInExtension(u".pdf"), std::nullopt) << "nothing but an extension";
  EXPECT_EQ(MatchCopyInExtension(u"x.jpeg"), std::optional<std::u16string_view>(u".jpeg"));
  EXPECT_TRUE(IsUnderRoot(u"c:\\t\\a", u"c:\\t"));
  EXPECT_FALSE(IsUnderRoot(u"c:\\tx\\a", u"c:\\t"));
  // The root with a trailing separator alone is not below it: a unit must follow the separator.
  EXPECT_FALSE(IsUnderRoot(u"c:\\t\\", u"c:\\t")) << "needs a unit after the separator";
}

}  // namespace

}  // namespace vantrel
