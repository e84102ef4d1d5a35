/*
 * Checks the broker's shell-open request end to end: the fixture points the machine-wide .csv
 * class and the http open command at a recorder program, then each test sends a ShellOpen request
 * and compares the reply status, what the recorder wrote and the broker's logged lines. SetUp must
 * finish the registry changes and create the document before StartAndConnect starts the broker,
 * and TearDown puts the saved defaults back and deletes the temporary files. The record file is
 * read through Recorded, which polls, because the handler runs as a separate process and may
 * finish after the reply arrives.
 */
#include "broker/common/wide.h"
#include "broker/registry/unique_reg_key.h"
#include "tests/windows/broker_fixture.h"

namespace vantrel {

namespace {

// Registers, in the test prefix, an "open" command for .csv documents and for http that runs
// the recorder helper instead of anything real; removed again afterwards.
class BrokerShellOpen : public BrokerSession {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The record and document names carry the fixture's pipe name, so files from different
    // sessions do not collide in the shared temp folder.
    record = std::wstring(temp) + L"vantrel-shell-record-" + pipeName + L".txt";
    // The shell puts the opened target where %1 stands. The record path comes first so the
    // recorder knows where to write, and both are quoted so paths with spaces stay single
    // arguments.
    const std::wstring command = L"\"" + peer::ProgramFolder() + L"shell_open_recorder.exe\" \"" +
                                 record + L"\" \"%1\"";
    // The shared associations are put back as they were afterwards.
    savedCsv = GetDefault(CsvKey);
    savedHttp = GetDefault(HttpKey);
    // The extension is pointed at a private class name instead of editing the class it named
    // before, so TearDown only has to restore one default and delete that class.
    SetDefault(CsvKey, L"VantrelTestCsv");
    SetDefault(L"Software\\Classes\\VantrelTestCsv\\shell\\open\\command", command);
    SetDefault(HttpKey, command);
    document = std::wstring(temp) + L"vantrel-shell-doc-" + pipeName + L".csv";
    // Only the file's existence matters: it is created empty, or truncated, and its handle closed
    // at once, so the broker is asked about a real .csv file.
    CloseHandle(CreateFileW(document.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    StartAndConnect();
  }
  void TearDown() override {
    Restore(CsvKey, savedCsv);
    Restore(HttpKey, savedHttp);
    // Together these two calls remove the private class key and everything below it.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\VantrelTestCsv");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\VantrelTestCsv");
    DeleteFileW(record.c_str());
    DeleteFileW(document.c_str());
  }
  static constexpr const wchar_t* CsvKey = L"Software\\Classes\\.csv";
  static constexpr const wchar_t* HttpKey = L"Software\\Classes\\http\\shell\\open\\command";

  static std::optional<std::wstring> GetDefault(const std::wstring& key) {
    wchar_t buffer[2048];
    // RegGetValueW takes the size in bytes, not characters. A missing value, a value that is not
    // REG_SZ or one that does not fit yields nullopt.
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }
  static void Restore(const std::wstring& key, const std::optional<std::wstring>& saved) {
    // A default that did not exist before is deleted rather than set to an empty string, so the
    // key ends up as it was.
    if (saved) {
      SetDefault(key, *saved);
    } else {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, nullptr);
        RegCloseKey(k);
      }
    }
  }
  static void SetDefault(const std::wstring& key, const std::wstring& value) {
    HKEY k = nullptr;
    // Creates the key if needed. The size counts the terminating null in bytes, e.g. a
    // 14-character value is written as 30 bytes.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                    nullptr);
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  // What the recorder received, once it has run.
  std::wstring Recorded(DWORD timeoutMs) {
    // Polls every 50 ms until timeoutMs: the file may not exist yet, or may exist but still be
    // empty. A timeout of 15000 allows 300 tries.
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
      HANDLE f = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        wchar_t buffer[4096] = {};
        DWORD read = 0;
        // One wchar_t is held back so the zero-filled buffer keeps a terminator; read counts
        // bytes, hence the division when building the string.
        ReadFile(f, buffer, sizeof buffer - sizeof(wchar_t), &read, nullptr);
        CloseHandle(f);
        if (read > 0) return std::wstring(buffer, read / sizeof(wchar_t));
      }
      Sleep(50);
    }
    // This marker cannot be a path or address, so tests compare against it to show the handler
    // never ran.
    return L"<nothing recorded>";
  }
  std::wstring record, document;
  std::optional<std::wstring> savedCsv, savedHttp;
};

TEST_F(BrokerShellOpen, DocumentReachesItsHandlerUnchanged) {
  const std::u16string target = FromWide(document.c_str(), document.size());
  const auto reply = Ask(RequestKind::ShellOpen, RegistryHive::CurrentUser, target);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::Success);
  EXPECT_EQ(Recorded(15000), document);
}

TEST_F(BrokerShellOpen, WebAddressReachesItsHandlerUnchanged) {
  const auto reply =
      Ask(RequestKind::ShellOpen, RegistryHive::CurrentUser, u"http://127.0.0.1:9/page?q=1#frag");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::Success);
  EXPECT_EQ(Recorded(15000), L"http://127.0.0.1:9/page?q=1#frag");
}

TEST_F(BrokerShellOpen, RefusedTargetNeverReachesTheShell) {
  // Same folder and stem as the document, with its last four characters (.csv) replaced by .exe;
  // this file was never created.
  const std::u16string exe = FromWide(document.c_str(), document.size() - 4) + u".exe";
  const auto reply = Ask(RequestKind::ShellOpen, RegistryHive::CurrentUser, exe);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::Denied);
  // A short wait is enough because nothing should arrive at all.
  EXPECT_EQ(Recorded(1000), L"<nothing recorded>");
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] shell open denied: outside Vantrel subtree\n");
}

TEST_F(BrokerShellOpen, MissingDocumentLogsTheShellsAnswer) {
  // The .csv extension sends the request on to the shell, which fails because the folder does not
  // exist, so the broker answers Failed and logs the shell's return code.
  const auto reply =
      Ask(RequestKind::ShellOpen, RegistryHive::CurrentUser, u"C:\\no-such-folder\\missing.csv");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, BrokerStatus::Failed);
  ASSERT_TRUE(broker.WaitForLines(1, 10000));
  EXPECT_EQ(broker.Lines()[0], "[VantrelBroker] ShellExecuteW failed: rc=2 hrCoInit=0x00000000\n");
}

}  // namespace

}  // namespace vantrel
