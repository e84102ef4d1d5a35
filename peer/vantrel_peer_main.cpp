// vantrel-peer: starts a broker the way a plug-in does and talks to it from the command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker/common/text_encodings.h"
#include "peer/peer_client.h"
#include "peer/peer_commands.h"
#include "peer/peer_demo.h"
#include "peer/peer_session.h"
#include "vantrel_version.h"

using namespace vantrel;

namespace {

using peer::CommandSpec;
using peer::Options;
using peer::Print;
using peer::Session;

// Fixed head of the help text; FullUsage appends a row for each command after the final
// "commands:" line.
constexpr const char* Usage =
    "usage: vantrel-peer [options] COMMAND [ARGS...]\n"
    "\n"
    "Starts VantrelBroker.exe as a plug-in would (a fresh pipe name, this process as the served\n"
    "process), sends one request per command and shows the reply.\n"
    "\n"
    "options:\n"
    "  --broker PATH   the broker program (default: VantrelBroker.exe beside this tool)\n"
    "  --json          one JSON object per request instead of text\n"
    "  --log           show the broker's debug-output lines as they arrive (this follows the\n"
    "                  broker through the debugging interface; a plug-in never does)\n"
    "  --version       the version of this tool and of the broker it ships with\n"
    "  --help          this text; COMMAND --help describes one command\n"
    "\n"
    "commands:\n";

// Builds the full help text: the fixed head, then one row per entry of RequestCommands with its
// command line padded to 40 columns so the summaries line up, then the rows for request, channel,
// script and demo, which are not in that list.
std::string FullUsage() {
  std::string text = Usage;
  for (const CommandSpec& c : peer::RequestCommands()) {
    char row[160];
    std::snprintf(row, sizeof row, "  %-40s %s\n", peer::CommandLineOf(c).c_str(), c.summary);
    text += row;
  }
  text +=
      "  request KIND HIVE ARG1 ARG2 ARG3         any broker request, raw\n"
      "  channel PID                              message 3: hand PID a private pipe\n"
      "  script [FILE]                            commands one a line from FILE or stdin\n"
      "  demo                                     a guided tour of a real broker\n"
      "\nHIVE is hkcu, hklm or a number. The exit code is 0 only when every status is 0.\n";
  return text;
}

// Runs each line of `in` as one command on the same session and returns the highest exit code
// seen, so a script ends with 0 only when every line did. A line with an unbalanced quote counts
// as 2 and the script goes on. `number` counts every line read, skipped ones included, so messages
// name the line as it stands in the file.
int RunScript(Session& session, std::istream& in) {
  int worst = 0;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    if (!peer::SplitWords(line, words)) {
      std::fprintf(stderr, "vantrel-peer: line %d: unbalanced quote\n", number);
      worst = 2;
      continue;
    }
    // Blank lines and lines whose first word starts with '#' are comments and change no exit code.
    if (words.empty() || words[0][0] == '#') continue;
    const int code = session.Run(words);
    if (code > worst) worst = code;
  }
  return worst;
}

}  // namespace

// Options are taken only before the first command word; once a word is collected, everything after
// it, "--help" and other "--" words included, goes to the command, so in "COMMAND --log" the
// "--log" reaches the command and options.log stays false.
int wmain(int argc, wchar_t** argv) {
  // Output is UTF-8 with plain line feeds, the same for people, scripts and JSON readers.
  _setmode(_fileno(stdout), _O_BINARY);
  Options options;
  options.broker = peer::ProgramFolder() + L"VantrelBroker.exe";
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    // Arguments are compared as UTF-8, but --broker takes the wide argv entry directly, so a path
    // outside ASCII is not converted twice.
    const std::string arg = peer::Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t*>(argv[i])));
    // A trailing "--broker" with no path fails the `i + 1 < argc` test, falls through to the "--"
    // branch below and is reported as an unknown option with exit code 2.
    if (words.empty() && arg == "--broker" && i + 1 < argc) {
      options.broker = argv[++i];
    } else if (words.empty() && arg == "--json") {
      options.json = true;
    } else if (words.empty() && arg == "--log") {
      options.log = true;
    } else if (words.empty() && arg == "--version") {
      Print("vantrel-peer " VANTREL_VERSION_TEXT "\n");
      return 0;
    } else if (words.empty() && (arg == "--help" || arg == "-h")) {
      Print(FullUsage());
      return 0;
    } else if (words.empty() && arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "vantrel-peer: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    } else {
      words.push_back(arg);
    }
  }
  // With no command the help is still printed, but the exit code is 2 because nothing was run.
  if (words.empty()) {
    Print(FullUsage());
    return 2;
  }
  // Only script and demo answer "--help" here, before any broker is started; every other command
  // gets its "--help" through Session::Run.
  if (words.size() >= 2 && words[1] == "--help" && (words[0] == "script" || words[0] == "demo")) {
    Print(words[0] == "demo" ? "usage: vantrel-peer demo\n  a guided tour of a real broker\n"
                             : "usage: vantrel-peer script [FILE]\n  one command a line\n");
    return 0;
  }
  // The demo gets only the broker path and no Session, so --json and --log have no effect on it.
  if (words[0] == "demo") return peer::RunDemo(options.broker);

  Session session(options);
  if (!session.Start()) return 2;
  int code;
  if (words[0] == "script") {
    if (words.size() > 2) {
      std::fprintf(stderr, "vantrel-peer: script takes at most one FILE\n");
      code = 2;
    } else if (words.size() == 2 && words[1] != "-") {
      std::ifstream in(words[1]);
      if (!in) {
        std::fprintf(stderr, "vantrel-peer: cannot read %s\n", words[1].c_str());
        code = 2;
      } else {
        code = RunScript(session, in);
      }
    } else {
      code = RunScript(session, std::cin);
    }
  } else {
    code = session.Run(words);
  }
  // The broker's exit code from Finish is dropped; the tool exits with the commands' worst code.
  session.Finish();
  return code;
}
