#include "peer/peer_demo.h"

#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/common/text_encodings.h"
#include "peer/local_http_server.h"
#include "peer/peer_session.h"

namespace peer {
namespace {

class Tour {
 public:
  explicit Tour(Session& session) : session_(session) {}

  void Say(const std::string& text) { Print("\n== " + text + "\n"); }
  // Runs one request and checks that it ended with the status the tour expects.
  std::u16string Step(const char* label, int32_t kind, int32_t hive, const std::u16string& a1,
                      const std::u16string& a2, const std::u16string& a3, int32_t expected) {
    Print("> " + std::string(label) + "\n");
    const auto reply = session_.Ask(kind, hive, a1, a2, a3);
    if (!reply) {
      Print("  (no reply)\n");
      ok_ = false;
      return {};
    }
    const std::string command(label);
    session_.Show(command.substr(0, command.find(' ')).c_str(), kind, *reply);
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
  options.log = true;
  Print("VantrelBroker demo: a plug-in's view of one real broker.\n"
        "The broker is started with a fresh pipe name and this process as the served process;\n"
        "every request below travels over the pipe in the broker's binary format.\n");
  Session session(options);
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
  tour.Step("ping", 11, 0, u"", u"", u"", 0);

  tour.Say("Registry values below the vendor key (HKCU\\Software\\Vantrel\\Demo)");
  tour.Step("set-string hkcu Software\\Vantrel\\Demo Greeting \"hello from the demo\"", 2, 0,
            key, u"Greeting", u"hello from the demo", 0);
  tour.Step("set-dword hkcu Software\\Vantrel\\Demo Level 3", 4, 0, key, u"Level", u"3", 0);
  tour.Step("get-string hkcu Software\\Vantrel\\Demo Greeting", 1, 0, key, u"Greeting", u"", 0);
  tour.Step("list-values hkcu Software\\Vantrel\\Demo", 10, 0, key, u"", u"", 0);

  tour.Say("A key outside the vendor subtree is refused, and the broker logs why");
  tour.Step("get-string hkcu Software\\Microsoft\\Windows\\CurrentVersion ProgramFilesDir", 1, 0,
            u"Software\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", u"", 2);

  tour.Say("A file in the vendor's application-data folder");
  CreateDirectoryW(WidePtr(vendorFolder), nullptr);
  tour.Step("write-file <AppData>\\vantrel\\demo-notes.txt 48656c6c6f2c20776f726c6421", 15, 0,
            notes, u"", u"48656c6c6f2c20776f726c6421", 0);
  const std::u16string hex = tour.Step("read-file <AppData>\\vantrel\\demo-notes.txt", 14, 0,
                                       notes, u"", u"", 0);
  std::vector<uint8_t> bytes;
  if (DecodeHex(hex, bytes)) {
    Print("  as text: " + std::string(bytes.begin(), bytes.end()) + "\n");
  }

  tour.Say("An image copied into the exchange folder, then exported elsewhere");
  WriteFileAtomically(picture, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  tour.Step("copy-in <LocalAppData>\\vantrel-demo-picture.png <Temp>\\vantrel-demo.png", 21, 0,
            picture, inExchange, u"", 0);
  tour.Step("export <Temp>\\vantrel-demo.png <LocalAppData>\\vantrel-demo-export\\copy.png", 22,
            0, inExchange, exported, u"", 0);

  tour.Say("A URL check against a small HTTP server of this demo on 127.0.0.1");
  {
    LocalHttpServer server;
    const std::u16string url = server.Url("/ok");
    const std::u16string id =
        tour.Step(("url-check " + Utf16ToUtf8(url)).c_str(), 23, 0, url, u"", u"", 0);
    std::u16string outcome = u"pending";
    for (int i = 0; i < 100 && outcome == u"pending"; ++i) {
      Sleep(100);
      outcome = session.Ask(24, 0, id, u"", u"").value_or(BrokerReply{}).reply;
    }
    Print("> url-poll " + Utf16ToUtf8(id) + "\n  " + Utf16ToUtf8(outcome) + "\n");
  }

  tour.Say("A shell open of a program is refused: only documents and web addresses open");
  tour.Step("shell-open C:\\Windows\\notepad.exe", 18, 0, u"C:\\Windows\\notepad.exe", u"", u"",
            2);

  tour.Say("Cleaning up");
  tour.Step("remove-tree hkcu Software\\Vantrel\\Demo", 7, 0, key, u"", u"", 0);
  tour.Step("remove-file <AppData>\\vantrel\\demo-notes.txt", 17, 0, notes, u"", u"", 0);
  DeleteFileW(WidePtr(picture));
  DeleteFileW(WidePtr(inExchange));
  DeleteFileW(WidePtr(exported));
  RemoveDirectoryW(WidePtr(exportFolder));

  const int exitCode = session.Finish();
  Print("\nThe broker exited with code " + std::to_string(exitCode) +
        " once the plug-in closed its pipe.\n");
  Print(tour.ok() ? "Every step behaved as expected.\n" : "Some step did not behave as expected.\n");
  return tour.ok() && exitCode == 0 ? 0 : 1;
}

}  // namespace peer
