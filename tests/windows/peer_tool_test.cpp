/*
 * Runs the vantrel-peer program as a child process and checks its printed output and exit code.
 * RunTool feeds standard input through one pipe and collects standard output and standard error
 * from another until the child exits. The tests drive every registry subcommand in script mode,
 * then check JSON output, broker log forwarding, usage errors and help text. A last test checks
 * that file commands succeed while certain shell, URL, copy and export requests come back Denied.
 * The exit codes expected are 0 for success, 1 for a non-success broker status and 2 for a
 * malformed command line.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "broker/common/unique_handle.h"
#include "peer/peer_client.h"

namespace vantrel {

namespace {

// Result of one run. exitCode keeps 999 when the child could not be started, a value distinct from
// the 0, 1 and 2 the tests expect.
struct ToolRun {
  DWORD exitCode = 999;
  std::string output;
};

// Runs vantrel-peer with the arguments and standard input given, and collects its output.
ToolRun RunTool(const std::wstring& arguments, const std::string& input = {}) {
  // Both pipes are created inheritable so the child can receive its ends as standard handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, inRead, inWrite;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&inRead, &inWrite, &inherit, 0);
  UniqueHandle outReader{outRead}, outWriter{outWrite}, inReader{inRead}, inWriter{inWrite};
  // The parent's own ends are then made non-inheritable. If the child inherited inWrite, its
  // standard input would never reach end of file; an inherited outRead would be a stray reader on
  // the output pipe.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  // Standard error shares the output pipe, so error text and normal output land in one string in
  // the order they were written.
  startup.hStdError = outWrite;
  const std::wstring program = peer::ProgramFolder() + L"vantrel-peer.exe";
  // The program path is quoted so a folder with spaces stays one argument. CreateProcessW may
  // modify the command line buffer, hence a mutable string passed through data().
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION info = {};
  ToolRun run;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return run;
  }
  UniqueHandle process{info.hProcess}, thread{info.hThread};
  // The parent drops its copies of the child's ends. While outWriter stays open, ReadFile below
  // would never see the pipe break after the child exits.
  outWriter.reset();
  inReader.reset();
  DWORD written = 0;
  // The whole input is written in one call before any output is read. Closing inWriter afterwards
  // gives the child end of file.
  if (!input.empty()) WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  inWriter.reset();
  char buffer[4096];
  DWORD read = 0;
  // The loop ends when ReadFile fails, which happens once every write end of the output pipe is
  // closed.
  while (ReadFile(outRead, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    run.output.append(buffer, read);
  }
  // The exit code is read after waiting at most 60 seconds.
  WaitForSingleObject(process.get(), 60000);
  GetExitCodeProcess(process.get(), &run.exitCode);
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PeerTool, EachRequestCommandAgainstARealBroker) {
  // The process id keeps concurrent test runs on separate keys below Software\Vantrel.
  const std::wstring key = L"Software\\Vantrel\\ToolTest" + std::to_wstring(GetCurrentProcessId());
  // Narrowing by copying each character is exact only for ASCII, which holds for this key.
  const std::string k(key.begin(), key.end());
  // Script mode drives one broker through every registry subcommand.
  const std::string script =
      "ping\n"
      "set-string hkcu " + k + " S \"two words\"\n"
      "get-string hkcu " + k + " S\n"
      "set-dword hkcu " + k + " D 42\n"
      "get-dword hkcu " + k + " D\n"
      "set-qword hkcu " + k + " Q 18446744073709551615\n"
      "get-qword hkcu " + k + " Q\n"
      "list-values hkcu " + k + "\n"
      "set-string hkcu " + k + "\\Src v 1\n"
      "copy-tree hkcu " + k + "\\Src " + k + "\\Copy\n"
      "list-keys hkcu " + k + "\n"
      "has-key hkcu " + k + "\\Copy\n"
      "remove-value hkcu " + k + " S\n"
      "remove-key hkcu " + k + "\\Copy\n"
      "request 11 0 \"\" \"\" \"\"\n"
      "remove-tree hkcu " + k + "\n"
      "has-key hkcu " + k + "\n";
  // The script reaches the child on its standard input. One run means one broker connection serves
  // every command in turn.
  const ToolRun run = RunTool(L"script -", script);
  EXPECT_EQ(run.exitCode, 1u) << "the last has-key answers NotFound\n" << run.output;
  // Each expected snippet is a command name, its status name and number, and then any indented
  // reply lines. For example, list-keys must print Copy before Src, and 18446744073709551615 is
  // the largest unsigned 64-bit value.
  for (const char* expected :
       {"ping: Success (0)\n  pong", "get-string: Success (0)\n  two words",
        "get-dword: Success (0)\n  42", "get-qword: Success (0)\n  18446744073709551615",
        "  S = two words", "list-keys: Success (0)\n  Copy\n  Src", "copy-tree: Success (0)", "has-key: Success (0)",
        "remove-tree: Success (0)", "has-key: NotFound (1)", "request: Success (0)"}) {
    EXPECT_TRUE(Contains(run.output, expected)) << expected << "\n---\n" << run.output;
  }
}

TEST(PeerTool, JsonLogAndErrors) {
  // --json prints each result as one object holding the numeric kind and status as well as the
  // status name.
  const ToolRun json = RunTool(L"--json ping");
  EXPECT_EQ(json.exitCode, 0u);
  EXPECT_TRUE(Contains(json.output,
                       "{\"command\":\"ping\",\"kind\":11,\"status\":0,\"statusName\":\"Success\","
                       "\"reply\":\"pong\"}"))
      << json.output;
  // --log forwards broker log lines prefixed with "log: ". A key outside the vendor subtree is
  // denied and exits with 1.
  const ToolRun denied = RunTool(L"--log get-string hkcu Software\\Other x");
  EXPECT_EQ(denied.exitCode, 1u);
  EXPECT_TRUE(Contains(denied.output, "log: [VantrelBroker] denied: outside Vantrel subtree"))
      << denied.output;
  EXPECT_TRUE(Contains(denied.output, "get-string: Denied (2)"));
  // Malformed command lines exit with 2, distinct from the 1 of a broker refusal.
  EXPECT_EQ(RunTool(L"get-string hkcu").exitCode, 2u) << "too few arguments";
  EXPECT_EQ(RunTool(L"get-string hkxx a b").exitCode, 2u) << "bad hive";
  EXPECT_EQ(RunTool(L"frobnicate").exitCode, 2u);
  // --help after a subcommand prints its synopsis and exits with 0.
  const ToolRun help = RunTool(L"set-dword --help");
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_TRUE(Contains(help.output, "set-dword HIVE KEY NAME NUMBER"));
  EXPECT_TRUE(Contains(RunTool(L"request --help").output, "request KIND HIVE ARG1 ARG2 ARG3"));
  // 4294967295 is the largest 32-bit unsigned value.
  const ToolRun channel = RunTool(L"channel 4294967295");
  EXPECT_TRUE(Contains(channel.output, "channel: error 0, handle -1")) << channel.output;
}

TEST(PeerTool, FilesUrlAndShellCommands) {
  wchar_t appData[MAX_PATH];
  GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
  const std::wstring file = std::wstring(appData) + L"\\vantrel\\tool-" +
                            std::to_wstring(GetCurrentProcessId()) + L".bin";
  // CreateDirectoryW's result is not checked, so an existing folder is fine.
  CreateDirectoryW((std::wstring(appData) + L"\\vantrel").c_str(), nullptr);
  const std::string f(file.begin(), file.end());
  // write-file takes its bytes as hex text and read-file prints them back in the same form. The
  // path is quoted inside the script line.
  const ToolRun run = RunTool(L"script", "write-file \"" + f + "\" 0102ff\nread-file \"" + f +
                                             "\"\nhas-file \"" + f + "\"\nremove-file \"" + f +
                                             "\"\nurl-poll 12\nshell-open C:\\x.exe\n"
                                             "url-check ftp://x/\ncopy-in C:\\a.exe C:\\b.exe\n"
                                             "export C:\\a.png C:\\b.png\n");
  for (const char* expected :
       {"write-file: Success (0)", "read-file: Success (0)\n  0102ff", "has-file: Success (0)",
        "remove-file: Success (0)", "url-poll: NotFound (1)", "shell-open: Denied (2)",
        "url-check: Denied (2)", "copy-in: Denied (2)", "export: Denied (2)"}) {
    EXPECT_TRUE(Contains(run.output, expected)) << expected << "\n---\n" << run.output;
  }
}

}  // namespace

}  // namespace vantrel
