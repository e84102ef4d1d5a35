/*
 * Table test of MayExpandLongForm, which decides whether a path may have its short-name folders
 * expanded, given the exchange root. Each row pairs a path with either a drive root or a
 * network-share root, and gives the expected answer and the reason printed on failure. Expansion
 * is allowed only for plain absolute paths on the root's own drive or share, matched without ASCII
 * case and with either slash. Other drives, hosts or shares, device and long-path prefixes,
 * dot-dot segments, embedded NUL, relative or drive-less paths, and an empty root are refused.
 */
#include "broker/policy/long_form_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LongFormPolicy, OnlyPathsTheCopyChecksCouldAllowAreExpanded) {
  const std::u16string driveRoot = u"C:\\Users\\u\\AppData\\Local\\Temp";
  const std::u16string shareRoot = u"\\\\Files\\Home\\u\\AppData\\Local\\Temp";
  struct Row {
    std::u16string path;
    // Most rows point root at one of the two locals above rather than copying a root into each
    // row.
    const std::u16string& root;
    bool expand;
    const char* why;
  } rows[] = {
      {u"C:\\Users\\LONGUS~1\\AppData\\Local\\Temp\\a.jpg", driveRoot, true,
       "a short-name form of the exchange folder is what expansion is for"},
      {u"c:/users/u/x.png", driveRoot, true, "same drive, either slash, any case"},
      {u"D:\\Pictures\\a.jpg", driveRoot, false, "another drive may be a mapped share"},
      {u"\\\\server\\share\\a.jpg", driveRoot, false, "a network path is never touched"},
      {u"\\\\?\\C:\\Temp\\a.jpg", driveRoot, false, "long-path prefix"},
      {u"\\\\.\\C:\\Temp\\a.jpg", driveRoot, false, "device namespace"},
      {u"C:\\Temp\\..\\..\\a.jpg", driveRoot, false, "dot-dot segments are refused anyway"},
      {std::u16string(u"C:\\Temp\\a\0.jpg", 14), driveRoot, false, "embedded NUL"},
      {u"Temp\\a.jpg", driveRoot, false, "relative"},
      {u"\\Temp\\a.jpg", driveRoot, false, "rooted without a drive"},
      {u"", driveRoot, false, "empty"},
      {u"C:\\Temp\\a.jpg", u"", false, "no exchange folder"},
      {u"\\\\files\\home\\u\\AppData\\Local\\Temp\\a.jpg", shareRoot, true,
       "below the root's own share, any case"},
      {u"//Files/Home/other.png", shareRoot, true, "the root's share, forward slashes"},
      {u"\\\\Files\\Homework\\a.jpg", shareRoot, false, "a share that only starts alike"},
      {u"\\\\Other\\Home\\a.jpg", shareRoot, false, "another host"},
      {u"\\\\Files", shareRoot, false, "a host without a share"},
      {u"C:\\Temp\\a.jpg", shareRoot, false, "a drive path when the root is a share"},
      {u"\\\\?\\UNC\\Files\\Home\\a.jpg", shareRoot, false, "long-path prefix to the share"},
  };
  // The why text names the failing row, since the path itself is UTF-16 and does not stream into
  // the message.
  for (const Row& r : rows) {
    EXPECT_EQ(MayExpandLongForm(r.path, r.root), r.expand) << r.why;
  }
}

}  // namespace
