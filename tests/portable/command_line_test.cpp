/*
 * Table test of ParseCommandLine: each row gives a command line, whether a pipe name and a process
 * ID come out of it, and the values expected. The rows show that "--ipc=" must follow a space,
 * that the name runs up to " --proc=" and may hold spaces, and that the ID reads like a signed
 * integer that skips leading spaces, stops at the first non-digit and saturates.
 */
#include <gtest/gtest.h>

#include "broker/host/command_line.h"

namespace vantrel {

namespace {

TEST(CommandLine, FindsPipeNameAndProcessId) {
  // `why` is printed with each failure to name the row.
  struct Row {
    std::u16string line;
    bool parsed;
    std::u16string name;
    int32_t pid;
    const char* why;
  } rows[] = {
      {u"\"C:\\b.exe\" --ipc=p1 --proc=42", true, u"p1", 42, "the usual form"},
      {u"b.exe --ipc=abc --proc=1234", true, u"abc", 1234, "bare program path"},
      {u"b --ipc=a b --proc=7", true, u"a b", 7, "names may hold spaces"},
      {u"b --ipc= --proc=7", true, u"", 7, "an empty name"},
      {u"b --ipc=x --proc=12ab", true, u"x", 12, "digits then letters"},
      {u"b --ipc=x --proc=abc", true, u"x", 0, "letters read as 0"},
      {u"b --ipc=x --proc=  -5", true, u"x", -5, "white space and a sign"},
      {u"b --ipc=x --proc=99999999999", true, u"x", 2147483647, "saturates"},
      {u"b --ipc=x --proc=1 --proc=2", true, u"x", 1, "first --proc after --ipc"},
      {u"b --proc=1 --ipc=x", false, u"", 0, "wrong order"},
      {u"b --ipc=x", false, u"", 0, "no --proc"},
      {u"--ipc=x --proc=1", false, u"", 0, "no space before --ipc"},
      {u"b --IPC=x --proc=1", false, u"", 0, "case-sensitive"},
      {u" --ipc=", false, u"", 0, "too short for --proc"},
      {u"", false, u"", 0, "empty"},
  };
  for (const Row& r : rows) {
    const auto parsed = ParseCommandLine(r.line);
    // ASSERT stops at the first row whose success differs, since its name and ID would be
    // meaningless.
    ASSERT_EQ(parsed.has_value(), r.parsed) << r.why;
    if (!parsed) continue;
    // Checked only for rows that parse; a failing row has no fields to compare.
    EXPECT_EQ(parsed->pipeName, r.name) << r.why;
    EXPECT_EQ(parsed->processId, r.pid) << r.why;
  }
}

}  // namespace

}  // namespace vantrel
