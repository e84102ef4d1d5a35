/*
 * Walks through one real broker as a plug-in would, started with its debug output followed so its
 * log lines appear after each request. Tour wraps Session::Ask and Session::Show, notes whether
 * each request ended with the status the tour expects, and returns the reply text so later steps
 * can use it, such as the hex read back from a file or the id of a URL check. Steps that should be
 * refused are checked for Denied just as others are checked for Success.
 */
#include "peer/peer_demo.h"

#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/common/text_encodings.h"
#include "peer/local_http_server.h"
#include "peer/peer_session.h"

namespace vantrel::peer {
namespace {

class Tour {
 public:
  explicit Tour(Session& session) : session_(session) {}

  void Say(const std::string& text) { Print("\n== " + text + "\n"); }
  // Runs one request and checks that it ended with the status the tour expects.
  std::u16string Step(const char* label, RequestKind kind, RegistryHive hive,
                      const std::u16string& a1, const std::u16string& a2, const std::u16string& a3,
                      BrokerStatus expected) {
    // The label is printed as the command a user would type; its first word names the command in
    // Show's output.
    Print("> " + std::string(label) + "\n");
    const auto reply = session_.Ask(ToWire(kind), ToWire(hive), a1, a2, a3);
    if (!reply) {
      Print("  (no reply)\n");
      // A missing reply counts as failure and yields an empty string, so dependent steps get empty
      // arguments rather than stopping the tour.
      ok_ = false;
      return {};
    }
    const std::string command(label);
    session_.Show(command.substr(0, command.find(' ')).c_str(), ToWire(kind), *reply);
    // A mismatch only clears ok_; the tour goes on through its remaining steps and cleanup.
    if (reply->status != expected) ok_ = false;
    return reply->reply;
  }
  bool ok() const { return ok_; }

 private:
  Session& session_;
  bool ok_ = true;
};

}  // namespace

int RunDemo(const std::wstring& brokerPath) {
  Options options;
  options.broker = brokerPath;
  // log = true makes Session start the broker under the debugging interface, so the reasons the
  // broker logs for refusals are printed beside each step.
  options.log = true;
  Print("VantrelBroker demo: a plug-in's view of one real broker.\n"
        "The broker is started with a fresh pipe name and this process as the served process;\n"
        "every request below travels over the pipe in the broker's binary format.\n");
  Session session(options);
  // Exit code 2 when the broker cannot be started or does not open its pipe, distinct from 1 for a
  // misbehaving step.
  if (!session.Start()) return 2;
  Tour tour(session);
  const std::u16string key = u"Software\\Vantrel\\Demo";
  const std::u16string vendorFolder = RoamingAppDataFolder() + u"\\vantrel";
  const std::u16string notes = vendorFolder + u"\\demo-notes.txt";
  const std::u16string exchange = CopyTempFolder();
  const std::u16string picture = LocalAppDataFolder() + u"\\vantrel-demo-picture.png";
  const std::u16string inExchange = exchange + u"\\vantrel-demo.png";
  const std::u16string exportFolder = LocalAppDataFolder() + u"\\vantrel-demo-export";
  const std::u16string exported = exportFolder + u"\\copy.png";

  tour.Say("Is anyone there?");
  tour.Step("ping", RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u"",
            BrokerStatus::Success);

  tour.Say("Registry values below the vendor key (HKCU\\Software\\Vantrel\\Demo)");
  tour.Step("set-string hkcu Software\\Vantrel\\Demo Greeting \"hello from the demo\"",
            RequestKind::SetString, RegistryHive::CurrentUser, key, u"Greeting",
            u"hello from the demo", BrokerStatus::Success);
  tour.Step("set-dword hkcu Software\\Vantrel\\Demo Level 3", RequestKind::SetDword,
            RegistryHive::CurrentUser, key, u"Level", u"3", BrokerStatus::Success);
  tour.Step("get-string hkcu Software\\Vantrel\\Demo Greeting", RequestKind::GetString,
            RegistryHive::CurrentUser, key, u"Greeting", u"", BrokerStatus::Success);
  tour.Step("list-values hkcu Software\\Vantrel\\Demo", RequestKind::ListValues,
            RegistryHive::CurrentUser, key, u"", u"", BrokerStatus::Success);

  tour.Say("A key outside the vendor subtree is refused, and the broker logs why");
  tour.Step("get-string hkcu Software\\Microsoft\\Windows\\CurrentVersion ProgramFilesDir",
            RequestKind::GetString, RegistryHive::CurrentUser,
            u"Software\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", u"",
            BrokerStatus::Denied);

  tour.Say("A file in the vendor's application-data folder");
  // The folder is created here before the broker writes into it; the result is ignored, so an
  // existing folder does not stop the tour.
  CreateDirectoryW(WidePtr(vendorFolder), nullptr);
  tour.Step("write-file <AppData>\\vantrel\\demo-notes.txt 48656c6c6f2c20776f726c6421",
            RequestKind::WriteAppFile, RegistryHive::CurrentUser, notes, u"",
            u"48656c6c6f2c20776f726c6421", BrokerStatus::Success);
  // The read-file reply is the file's content as hex text; DecodeHex turns it back into bytes,
  // printed only when decoding succeeds.
  const std::u16string hex =
      tour.Step("read-file <AppData>\\vantrel\\demo-notes.txt", RequestKind::ReadAppFile,
                RegistryHive::CurrentUser, notes, u"", u"", BrokerStatus::Success);
  std::vector<uint8_t> bytes;
  if (DecodeHex(hex, bytes)) {
    Print("  as text: " + std::string(bytes.begin(), bytes.end()) + "\n");
  }

  tour.Say("An image copied into the exchange folder, then exported elsewhere");
  // The picture is created directly, not through the broker, so copy-in has a source file.
  WriteFileAtomically(picture, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  tour.Step("copy-in <LocalAppData>\\vantrel-demo-picture.png <Temp>\\vantrel-demo.png",
            RequestKind::CopyFileIn, RegistryHive::CurrentUser, picture, inExchange, u"",
            BrokerStatus::Success);
  tour.Step("export <Temp>\\vantrel-demo.png <LocalAppData>\\vantrel-demo-export\\copy.png",
            RequestKind::ExportFile, RegistryHive::CurrentUser, inExchange, exported, u"",
            BrokerStatus::Success);

  tour.Say("A URL check against a small HTTP server of this demo on 127.0.0.1");
  {
    // The server lives only in this block, ending after polling is done.
    LocalHttpServer server;
    const std::u16string url = server.Url("/ok");
    const std::u16string id =
        tour.Step(("url-check " + Utf16ToUtf8(url)).c_str(), RequestKind::UrlCheckStart,
                  RegistryHive::CurrentUser, url, u"", u"", BrokerStatus::Success);
    std::u16string outcome = u"pending";
    // At most 100 polls 100 ms apart, about ten seconds. A missing reply becomes a default
    // BrokerReply with an empty reply, which ends the loop; the poll result never affects ok().
    for (int i = 0; i < 100 && outcome == u"pending"; ++i) {
      Sleep(100);
      outcome = session
                    .Ask(ToWire(RequestKind::UrlCheckPoll), ToWire(RegistryHive::CurrentUser), id,
                         u"", u"")
                    .value_or(BrokerReply{})
                    .reply;
    }
    Print("> url-poll " + Utf16ToUtf8(id) + "\n  " + Utf16ToUtf8(outcome) + "\n");
  }

  tour.Say("A shell open of a program is refused: only documents and web addresses open");
  tour.Step("shell-open C:\\Windows\\notepad.exe", RequestKind::ShellOpen,
            RegistryHive::CurrentUser, u"C:\\Windows\\notepad.exe", u"", u"", BrokerStatus::Denied);

  tour.Say("Cleaning up");
  tour.Step("remove-tree hkcu Software\\Vantrel\\Demo", RequestKind::RemoveTree,
            RegistryHive::CurrentUser, key, u"", u"", BrokerStatus::Success);
  tour.Step("remove-file <AppData>\\vantrel\\demo-notes.txt", RequestKind::RemoveAppFile,
            RegistryHive::CurrentUser, notes, u"", u"", BrokerStatus::Success);
  // Files outside the vendor folder are deleted directly; RemoveDirectoryW only succeeds on an
  // empty folder, so exported goes first.
  DeleteFileW(WidePtr(picture));
  DeleteFileW(WidePtr(inExchange));
  DeleteFileW(WidePtr(exported));
  RemoveDirectoryW(WidePtr(exportFolder));

  // Finish closes the pipe, waits for the broker and prints its last log lines; -1 means it did
  // not exit in time.
  const int exitCode = session.Finish();
  Print("\nThe broker exited with code " + std::to_string(exitCode) +
        " once the plug-in closed its pipe.\n");
  Print(tour.ok() ? "Every step behaved as expected.\n" : "Some step did not behave as expected.\n");
  // A zero result needs both every expected status and a broker exit code of 0.
  return tour.ok() && exitCode == 0 ? 0 : 1;
}

}  // namespace vantrel::peer
