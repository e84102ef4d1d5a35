/*
 * Runs the broker's request table through HandleBrokerRequest and ExecuteBrokerRequest against one
 * in-memory object, StandInOperations, that fills all four operation areas. Each test checks the
 * wire status, the reply text, the debug-log lines and the platform calls made. The fixture seeds
 * one string value and one dword value under Software\\Vantrel. It routes every log line into
 * g_lines through SetDebugLogObserver and removes the observer after each test. Most tests are row
 * tables: each row clears what it compares, runs one request, then checks status, reply, log and
 * call order, printing the row's reason on a mismatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/requests/request_table.h"

namespace vantrel {

namespace {

// Log lines in the order they were logged. SetUp clears it and every table row clears it again, so
// a row's expectation covers only the lines its own request produced.
std::vector<std::string> g_lines;
// Keeps an owned copy of each line, so the comparisons later never depend on the lifetime of the
// view the logger passes in.
void Capture(std::string_view line) { g_lines.emplace_back(line); }

using K = RequestKind;
using S = BrokerStatus;
using Text = std::u16string;

// Kinds without a name of their own.
constexpr K Unassigned = static_cast<K>(19);
// Kinds cast from raw numbers to probe values at and beyond the table's ends. The rows expect
// BadRequest for these when the key is allowed and Denied with the Outside line when it is not, so
// the key check is applied before an unknown kind is rejected.
constexpr K KindZero = static_cast<K>(0);
constexpr K KindMinusOne = static_cast<K>(-1);
constexpr K KindAboveLast = static_cast<K>(25);
// Shorthand for the two hives. The rows expect a write or a copy destination in Machine to be
// denied, while reads and URL checks are still answered there.
constexpr RegistryHive User = RegistryHive::CurrentUser;
constexpr RegistryHive Machine = RegistryHive::LocalMachine;

// The folder that ExchangeFolder returns. Copy-in destinations and export sources are judged
// against it after ExpandLongDirectory has turned them into their long form.
const Text Exchange = u"C:\\Users\\u\\AppData\\Local\\Temp";

// A stand-in for the platform, every area in one object: a handful of keys and values, a
// file system told by sets, and a log of the calls made.
class StandInOperations final : public RegistryOperations,
                                public VendorFileOperations,
                                public ShellOperations,
                                public UrlCheckOperations {
 public:
  // Keys are built by Id from the key path and the value name. Every read and write here ignores
  // the hive argument, so User and Machine see the same values.
  std::map<Text, Text> strings;     // "key|name" -> text
  std::map<Text, uint32_t> dwords;  // "key|name" -> number
  // Names of the registry and file calls, in call order. Tests count entries such as AppDataRoot,
  // OpenForReading or WriteFileAtomically to see whether a request reached them.
  std::vector<std::string> calls;
  // The calls that name a file, URL or identifier, with what they were given.
  std::vector<Text> pathCalls;
  // AppDataRoot returns this on every call. One test clears it to show that an empty root makes a
  // file request be denied as malformed.
  Text root = u"C:\\Users\\u\\AppData\\Roaming";
  // When set, ReadStringValue throws std::bad_alloc after recording the call. One test uses this
  // to see how the table answers an exception.
  bool throwOnRead = false;
  // ExpandLongDirectory looks paths up here. A path that is absent from the map expands to itself
  // unchanged.
  std::map<Text, Text> longForms;  // short path -> its long form
  // FileExists answers false only for these paths; every other path exists.
  std::set<Text> missing;          // paths that do not exist
  // CopyReplacing fails only when its source is in this set, whatever the destination.
  std::set<Text> uncopyable;       // sources whose copy fails
  // OpenWithShell returns this unchanged on every call. The rows vary both fields, and the log
  // prints the second field as hrCoInit.
  ShellOpenResult shellResult{42, 0};
  // StartCheck answers this status. Only Success also writes "1" into the reply.
  S startStatus = S::Success;
  // PollCheck answers this status together with pollReply. The defaults pair a BadRequest status
  // with a non-empty reply.
  S pollStatus = S::BadRequest;
  Text pollReply = u"x";  // a reply with a non-zero status must not escape

  // Builds the map key from key and value name, e.g. Id(u"Software\\Vantrel", u"D") gives
  // "Software\\Vantrel|D", the key that SetUp and the dword tests use.
  static Text Id(const Text& k, const Text& n) { return k + u"|" + n; }
  // The call is recorded before the throw check, so a throwing read still appears in calls. A
  // value missing from the map returns false and leaves t as it was.
  bool ReadStringValue(int32_t, const Text& k, const Text& n, Text& t) override {
    calls.push_back("ReadStringValue");
    if (throwOnRead) throw std::bad_alloc();
    const auto it = strings.find(Id(k, n));
    if (it == strings.end()) return false;
    t = it->second;
    return true;
  }
  // Same lookup as the string read, against the dword map. A missing value returns false and
  // leaves v untouched.
  bool ReadDwordValue(int32_t, const Text& k, const Text& n, uint32_t& v) override {
    calls.push_back("ReadDwordValue");
    const auto it = dwords.find(Id(k, n));
    if (it == dwords.end()) return false;
    v = it->second;
    return true;
  }
  // Qword reads always report the value as absent, and they are not recorded in calls.
  bool ReadQwordValue(int32_t, const Text&, const Text&, uint64_t&) override { return false; }
  // Overwrites any earlier value stored under the same Id. No row in the tests reads a value back
  // after writing it.
  bool WriteStringValue(int32_t, const Text& k, const Text& n, const Text& t) override {
    calls.push_back("WriteStringValue");
    strings[Id(k, n)] = t;
    return true;
  }
  bool WriteDwordValue(int32_t, const Text& k, const Text& n, uint32_t v) override {
    calls.push_back("WriteDwordValue");
    dwords[Id(k, n)] = v;
    return true;
  }
  // Qword writes, value deletions and tree deletions report success but store and record nothing.
  bool WriteQwordValue(int32_t, const Text&, const Text&, uint64_t) override { return true; }
  bool DeleteValue(int32_t, const Text&, const Text&) override { return true; }
  bool DeleteKey(int32_t, const Text&) override {
    calls.push_back("DeleteKey");
    return true;
  }
  bool DeleteKeyTree(int32_t, const Text&) override { return true; }
  // Only the exact text Software\\Vantrel exists, so Vendor + "\\Nope" gives NotFound in the rows.
  // No case folding is applied here.
  bool KeyExists(int32_t, const Text& k) override { return k == u"Software\\Vantrel"; }
  // Always lists subkeys a and b. The table replies with each name ended by one NUL, so the reply
  // is "a\0b\0", four units.
  bool EnumSubkeys(int32_t, const Text&, std::vector<Text>& names) override {
    names = {u"a", u"b"};
    return true;
  }
  // Always lists N = x and D with an empty value. The reply ends each name and each value with a
  // NUL, giving the seven units N, 0, x, 0, D, 0, 0.
  bool EnumValues(int32_t, const Text&, std::vector<std::pair<Text, Text>>& values) override {
    values = {{u"N", u"x"}, {u"D", u""}};
    return true;
  }
  // Fails only when the source is Software\\Vantrel\\Gone, which the rows expect to be answered as
  // NotFound.
  bool CopyKeyTree(int32_t, const Text& s, const Text&) override {
    calls.push_back("CopyKeyTree");
    return s != u"Software\\Vantrel\\Gone";
  }
  // Folds ASCII and Latin-1 letters, enough for the rows below.
  bool SameKeyName(std::u16string_view a, std::u16string_view b) override {
    // Upper-cases a–z and U+00E0..U+00FE, except U+00F7, by subtracting 0x20. For example U+00E4
    // becomes U+00C4, and every other unit compares as it is.
    auto fold = [](char16_t c) -> char16_t {
      const bool lower = (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
      return lower ? static_cast<char16_t>(c - 0x20) : c;
    };
    // The sizes are compared first because std::equal, given three iterators, reads b only as far
    // as a's length.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
  }

  // Recorded on every call, so a test can count that the root is fetched once for each file
  // request rather than once overall.
  Text AppDataRoot() override {
    calls.push_back("AppDataRoot");
    return root;
  }
  // Recorded in calls, not in pathCalls. This keeps the copy and export rows to the expand,
  // exists, copy, reset and mkdir steps.
  Text ExchangeFolder() override {
    calls.push_back("ExchangeFolder");
    return Exchange;
  }
  // Records every expansion with its argument. This lets rows show that a path on another host or
  // another drive is never expanded.
  Text ExpandLongDirectory(const Text& p) override {
    pathCalls.push_back(u"expand " + p);
    const auto it = longForms.find(p);
    return it == longForms.end() ? p : it->second;
  }
  // Every file holds 00 AB 10; reading fails after `readableBytes` of them.
  class StandInReader final : public FileReader {
   public:
    // readable is how many bytes, counted from the start of the file, can be read before Read
    // starts failing.
    explicit StandInReader(size_t readable) : readable_(readable) {}
    uint64_t Size() const override { return 3; }
    bool Read(uint8_t* out, size_t count) override {
      static const uint8_t bytes[] = {0x00, 0xAB, 0x10};
      // A read fails when it would pass readable_ or the three bytes, and a failed read leaves at_
      // where it was. For example, with readable_ set to 2, reading 2 bytes succeeds and the next
      // read of 1 byte fails.
      if (at_ + count > readable_ || at_ + count > 3) return false;
      std::copy_n(bytes + at_, count, out);
      at_ += count;
      return true;
    }
    // Goes back to the first byte. The readable_ limit still counts from the start, so a rewound
    // reader fails again at the same point.
    bool Rewind() override {
      at_ = 0;
      return true;
    }

   private:
    size_t readable_;
    size_t at_ = 0;
  };
  // Each call returns a fresh reader that starts at byte 0 and is limited by readableBytes as it
  // stands at that moment. The path is not used.
  std::unique_ptr<FileReader> OpenForReading(const Text& p) override {
    (void)p;
    calls.push_back("OpenForReading");
    return std::make_unique<StandInReader>(readableBytes);
  }
  // Setting this below three makes every file fail partway through.
  size_t readableBytes = 3;
  bool WriteFileAtomically(const Text&, const std::vector<uint8_t>&) override {
    calls.push_back("WriteFileAtomically");
    return true;
  }
  bool FileExists(const Text& p) override {
    pathCalls.push_back(u"exists " + p);
    return missing.count(p) == 0;
  }
  bool RemoveFile(const Text&) override { return true; }
  // Records both source and destination, so rows can see that the copy received the long form of
  // the path.
  bool CopyReplacing(const Text& s, const Text& d) override {
    pathCalls.push_back(u"copy " + s + u" > " + d);
    return uncopyable.count(s) == 0;
  }
  void ResetAttributes(const Text& p) override { pathCalls.push_back(u"reset " + p); }
  void CreateFolder(const Text& p) override { pathCalls.push_back(u"mkdir " + p); }

  // Records the target exactly as received and then returns the scripted result.
  ShellOpenResult OpenWithShell(const Text& target) override {
    pathCalls.push_back(u"shell " + target);
    return shellResult;
  }

  // Records the URL it was given. The reply is written only when the status is Success.
  S StartCheck(const Text& url, Text& reply) override {
    pathCalls.push_back(u"start " + url);
    if (startStatus == S::Success) reply = u"1";
    return startStatus;
  }
  // Writes pollReply into reply whatever the status. The UrlCheckPoll rows then check what the
  // table passes on to the caller.
  S PollCheck(const Text& id, Text& reply) override {
    pathCalls.push_back(u"poll " + id);
    reply = pollReply;
    return pollStatus;
  }
};

// Any stream at all, to see that a request clears what an earlier one left.
struct EmptyStream final : StreamedText {
  // Reports no text units, and Next succeeds without writing anything.
  uint64_t Units() const override { return 0; }
  bool Next(char16_t*, size_t) override { return true; }
};

// One request's result as the caller receives it: the wire status and the reply text.
struct Outcome {
  int32_t status;
  std::u16string reply;
};

class RequestTable : public ::testing::Test {
 protected:
  // Clears g_lines before the observer is installed. Then it seeds value Name = "value" and dword
  // D = 7 under Software\\Vantrel, which the read rows expect to find.
  void SetUp() override {
    g_lines.clear();
    SetDebugLogObserver(Capture);
    standIn.strings[u"Software\\Vantrel|Name"] = u"value";
    standIn.dwords[u"Software\\Vantrel|D"] = 7;
  }
  // Removes the observer, so logging after the test no longer calls Capture.
  void TearDown() override { SetDebugLogObserver(nullptr); }
  // Starts with status -1 and reply "stale", so a result the table never sets would show up in the
  // checks. Kind and hive are converted with ToWire, as they would travel on the wire.
  Outcome Run(K kind, RegistryHive hive, std::u16string a1 = {}, std::u16string a2 = {},
              std::u16string a3 = {}) {
    Outcome o{-1, u"stale"};
    HandleBrokerRequest(ToWire(kind), ToWire(hive), a1, a2, a3, o.status, o.reply, ops);
    return o;
  }
  StandInOperations standIn;
  // The same object fills all four slots, so calls from every area land in one shared record.
  BrokerOperations ops{standIn, standIn, standIn, standIn};
};

const std::u16string Vendor = u"Software\\Vantrel";
// The line expected when a key or path falls outside the allowed tree. Every logged line ends with
// a newline.
const std::string Outside = "[VantrelBroker] denied: outside Vantrel subtree\n";

// Turns a row's expected line into the expected g_lines: no lines when the text is empty,
// otherwise exactly that one line.
std::vector<std::string> Lines(const std::string& line) {
  return line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line};
}

TEST_F(RequestTable, StatusesRepliesAndLogLines) {
  // Each row holds one request, its expected status, reply and log line, and a reason that is
  // printed on a mismatch.
  struct Row {
    K kind;
    RegistryHive hive;
    std::u16string a1, a2, a3;
    S status;
    std::u16string reply;
    std::string line;  // empty: nothing logged
    const char* why;
  } rows[] = {
      {K::Ping, static_cast<RegistryHive>(9), u"x", u"y", u"z", S::Success, u"pong", "",
       "ping ignores everything"},
      {Unassigned, User, Vendor, u"", u"", S::BadRequest, u"", "",
       "unassigned kind with an allowed key"},
      {Unassigned, User, u"Software\\Other", u"", u"", S::Denied, u"", Outside,
       "unassigned kind, refused key"},
      {KindZero, User, Vendor, u"", u"", S::BadRequest, u"", "", "kind 0"},
      {KindMinusOne, User, u"Software\\Other", u"", u"", S::Denied, u"", Outside, "kind -1"},
      {KindAboveLast, User, Vendor, u"", u"", S::BadRequest, u"", "", "kind 25"},
      {K::GetString, User, Vendor, u"Name", u"", S::Success, u"value", "", "string read"},
      {K::GetString, User, Vendor, u"Missing", u"", S::NotFound, u"", "", "missing value"},
      {K::GetDword, User, Vendor, u"a\\b", u"", S::BadRequest, u"", "", "bad value name, silently"},
      {K::GetDword, User, u"Software\\Other", u"a\\b", u"", S::Denied, u"", Outside,
       "refused key beats bad name"},
      {K::GetDword, User, Vendor, u"D", u"", S::Success, u"7", "", "dword read as decimal"},
      {K::SetString, Machine, Vendor, u"N", u"t", S::Denied, u"",
       "[VantrelBroker] denied: write to read-only hive\n", "write to the machine hive"},
      {K::HasKey, User, Vendor, u"", u"", S::Success, u"", "", "key exists"},
      {K::HasKey, User, Vendor + u"\\Nope", u"", u"", S::NotFound, u"", "", "key missing"},
      {K::ListSubkeys, User, Vendor, u"", u"", S::Success, std::u16string(u"a\0b\0", 4), "",
       "subkey list"},
      {K::ListValues, User, Vendor, u"", u"", S::Success, std::u16string(u"N\0x\0D\0\0", 7), "",
       "value list"},
      {K::CopyTree, User, Vendor + u"\\A", Vendor + u"\\B", u"", S::Success, u"", "", "tree copy"},
      {K::CopyTree, User, Vendor + u"\\A", Vendor + u"\\AB", u"", S::Success, u"", "",
       "a sibling is not a subtree"},
      {K::CopyTree, User, Vendor + u"\\Gone", Vendor + u"\\Copy", u"", S::NotFound, u"", "",
       "missing source"},
      {K::CopyTree, User, Vendor, u"software\\VANTREL\\\\Copy", u"", S::NotFound, u"", "",
       "into its own subtree"},
      {K::CopyTree, User, Vendor + u"\\\u00C4", Vendor + u"\\\u00E4\\x", u"", S::NotFound, u"", "",
       "into its own subtree, spelled with another non-ASCII case"},
      {K::CopyTree, User, Vendor + u"\\\u00C4", Vendor + u"\\\u00E4x", u"", S::Success, u"", "",
       "a sibling that shares a non-ASCII prefix"},
      {K::CopyTree, User, Vendor, Vendor + u"\\", u"", S::Success, u"", "",
       "onto itself only rewrites what is there"},
      {K::CopyTree, Machine, Vendor, Vendor, u"", S::Denied, u"",
       "[VantrelBroker] copy tree denied\n", "destination in the read-only hive"},
      {K::ReadAppFile, User, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"", S::Success,
       u"00ab10", "", "file read as hex"},
      {K::WriteAppFile, User, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"abc",
       S::BadRequest, u"", "", "odd hex"},
      {K::WriteAppFile, User, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f", u"", u"zz",
       S::BadRequest, u"", "", "bad hex"},
      {K::WriteAppFile, User, u"C:\\elsewhere\\f", u"", u"zz", S::Denied, u"", Outside,
       "the check comes first"},
      {K::UrlCheckPoll, User, u"1", u"", u"", S::BadRequest, u"", "",
       "a non-zero status empties the reply"},
  };
  // Only g_lines is reset for each row, so registry state carries over between rows. No row here
  // changes a value that a later row reads, because the one write is denied.
  for (const Row& r : rows) {
    g_lines.clear();
    const Outcome o = Run(r.kind, r.hive, r.a1, r.a2, r.a3);
    EXPECT_EQ(o.status, ToWire(r.status)) << r.why;
    EXPECT_EQ(o.reply, r.reply) << r.why;
    EXPECT_EQ(g_lines, Lines(r.line)) << r.why;
  }
}

// SetDword takes its number from the third argument as text: "-1" stores 0xFFFFFFFF and "abc"
// stores 0, and both are reported as Success. RemoveKey receives "a\\b" as its second argument and
// still succeeds, since that argument is not checked as a value name.
TEST_F(RequestTable, DwordTextIsParsedAndKindSixIgnoresItsSecondArgument) {
  EXPECT_EQ(Run(K::SetDword, User, Vendor, u"D", u"-1").status, ToWire(S::Success));
  EXPECT_EQ((standIn.dwords[u"Software\\Vantrel|D"]), 0xFFFFFFFFu);
  EXPECT_EQ(Run(K::SetDword, User, Vendor, u"D", u"abc").status, ToWire(S::Success));
  EXPECT_EQ((standIn.dwords[u"Software\\Vantrel|D"]), 0u);
  EXPECT_EQ(Run(K::RemoveKey, User, Vendor, u"a\\b").status, ToWire(S::Success))
      << "no value-name test for key deletion";
}

// With an empty root the request is denied as malformed. Restoring the root lets the same request
// succeed, and the count of two shows that both requests fetched the root.
TEST_F(RequestTable, AppDataRootIsAskedForEveryFileRequestAndAnEmptyOneDenies) {
  standIn.root.clear();
  EXPECT_EQ(Run(K::HasAppFile, User, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f").status,
            ToWire(S::Denied));
  EXPECT_EQ(g_lines, std::vector<std::string>{"[VantrelBroker] denied: malformed key\n"});
  standIn.root = u"C:\\Users\\u\\AppData\\Roaming";
  EXPECT_EQ(Run(K::HasAppFile, User, u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f").status,
            ToWire(S::Success));
  EXPECT_EQ(std::count(standIn.calls.begin(), standIn.calls.end(), "AppDataRoot"), 2);
}

// Every row writes "00" as the content. The counts show that a refused request reaches neither
// WriteFileAtomically nor OpenForReading, and that an allowed write or read reaches its call
// exactly once.
TEST_F(RequestTable, VendorFileRequestsThatWouldReachOutsideAreRefusedBeforeAnyFileCall) {
  const std::u16string V = u"C:\\Users\\u\\AppData\\Roaming\\vantrel";
  const std::string malformed = "[VantrelBroker] denied: malformed key\n";
  struct Row {
    K kind;
    std::u16string path;
    S status;
    std::string line;  // empty: nothing logged
    const char* why;
  } rows[] = {
      {K::WriteAppFile, V, S::Denied, Outside, "a write onto the vendor folder itself"},
      {K::WriteAppFile, V + u"\\", S::Denied, Outside, "the same with a trailing separator"},
      {K::WriteAppFile, V + u"\\.", S::Denied, Outside, "the same through a dot segment"},
      {K::HasAppFile, V, S::Success, "", "testing the folder itself is still answered"},
      {K::ReadAppFile, V, S::Success, "", "reading the folder itself still reaches the file call"},
      {K::WriteAppFile, V + u"\\COM1.dat", S::Denied, malformed, "a write to a device"},
      {K::ReadAppFile, V + u"\\nul", S::Denied, malformed, "a read from a device"},
      {K::RemoveAppFile, V + u"\\con\\a.dat", S::Denied, malformed, "a device name as a folder"},
      {K::WriteAppFile, V + u"\\x\\.. \\..\\..\\a.dat", S::Denied, malformed,
       "a dot segment Windows trims into .."},
      {K::WriteAppFile, u"\\\\C:\\Users\\u\\AppData\\Roaming\\vantrel\\a.dat", S::Denied,
       malformed, "a server called C:"},
      {K::WriteAppFile, V + u"\\a.dat", S::Success, "", "an ordinary file is written"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    // Cleared per row, so each row's count reflects only its own request.
    standIn.calls.clear();
    EXPECT_EQ(Run(r.kind, User, r.path, u"", u"00").status, ToWire(r.status)) << r.why;
    EXPECT_EQ(g_lines, Lines(r.line)) << r.why;
    const bool wrote =
        std::count(standIn.calls.begin(), standIn.calls.end(), "WriteFileAtomically") == 1;
    // A write happens only for a WriteAppFile row that succeeds. HasAppFile and RemoveAppFile
    // never write, even when they are allowed.
    EXPECT_EQ(wrote, r.kind == K::WriteAppFile && r.status == S::Success) << r.why;
    const bool opened =
        std::count(standIn.calls.begin(), standIn.calls.end(), "OpenForReading") == 1;
    EXPECT_EQ(opened, r.kind == K::ReadAppFile && r.status == S::Success) << r.why;
  }
}

TEST_F(RequestTable, FileReadTextComesWholeOrInPiecesAndAFailedReadIsNotFound) {
  const Text path = u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\f";
  // Asked for a stream, the table hands the text over unread and leaves the reply empty.
  Text reply = u"stale";
  // When this pointer is passed, a read returns a StreamedText instead of filling the reply.
  std::unique_ptr<StreamedText> streamed;
  // ExecuteBrokerRequest returns the status as an S value rather than a wire number, and the hive
  // is passed as a raw 0.
  EXPECT_EQ(ExecuteBrokerRequest(ToWire(K::ReadAppFile), 0, path, u"", u"", reply, ops, &streamed),
            S::Success);
  EXPECT_EQ(reply, u"");
  ASSERT_TRUE(streamed);
  // The three bytes give six hex units, two for each byte.
  ASSERT_EQ(streamed->Units(), 6u);
  Text text(6, u'?');
  // A one-unit piece would split a byte's two digits, so Next refuses it. The pieces of 4 and then
  // 2 units still give all six units in order, which shows the refused call did not advance the
  // stream.
  EXPECT_FALSE(streamed->Next(text.data(), 1)) << "a piece holds whole bytes";
  ASSERT_TRUE(streamed->Next(text.data(), 4));
  ASSERT_TRUE(streamed->Next(text.data() + 4, 2));
  EXPECT_EQ(text, u"00ab10");

  // A refused read gives no stream, and a request of another kind clears an old one.
  int32_t status = -1;
  // A denied read resets the stream pointer, and a Ping does the same, so no stream survives into
  // a later request.
  HandleBrokerRequest(ToWire(K::ReadAppFile), 0, u"C:\\Windows\\win.ini", u"", u"", status,
                      reply, ops, &streamed);
  EXPECT_EQ(status, ToWire(S::Denied));
  EXPECT_FALSE(streamed);
  streamed = std::make_unique<EmptyStream>();
  HandleBrokerRequest(ToWire(K::Ping), 0, u"", u"", u"", status, reply, ops, &streamed);
  EXPECT_EQ(reply, u"pong");
  EXPECT_FALSE(streamed);

  // A file that cannot be read throughout is answered as not found, streamed or not, before
  // any of its text is handed over.
  standIn.readableBytes = 2;
  const Outcome o = Run(K::ReadAppFile, User, path);
  EXPECT_EQ(o.status, ToWire(S::NotFound));
  EXPECT_EQ(o.reply, u"");
  HandleBrokerRequest(ToWire(K::ReadAppFile), 0, path, u"", u"", status, reply, ops, &streamed);
  EXPECT_EQ(status, ToWire(S::NotFound));
  EXPECT_FALSE(streamed);
}

// Copy in and export: the check sees the long form of the path in the exchange folder, the
// operations get exactly the paths the check saw, and a refusal reaches no file at all.
TEST_F(RequestTable, CopyInAndExportCheckTheExpandedPathThenAct) {
  // The short folder name VANTRE~1 expands to "Vantrel Documents" inside the exchange folder. The
  // entries below give its files their long forms.
  const Text shortDocs = Exchange + u"\\VANTRE~1";
  const Text longDocs = Exchange + u"\\Vantrel Documents";
  standIn.longForms[shortDocs + u"\\a.png"] = longDocs + u"\\a.png";
  standIn.longForms[shortDocs + u"\\r.pdf"] = longDocs + u"\\r.pdf";
  // LINK~1 expands to files outside the exchange folder, so its files must be refused after
  // expansion.
  standIn.longForms[Exchange + u"\\LINK~1\\a.png"] = u"C:\\Windows\\a.png";
  standIn.longForms[Exchange + u"\\LINK~1\\r.pdf"] = u"C:\\Windows\\r.pdf";
  // Sources that FileExists reports as absent, one for copy-in and one for export.
  standIn.missing = {u"C:\\docs\\gone.png", Exchange + u"\\gone.pdf"};
  // Sources whose copy fails, one for each kind.
  standIn.uncopyable = {u"C:\\docs\\locked.png", Exchange + u"\\locked.pdf"};
  // Copy-in and export each log their own line prefix, with the same two reasons used elsewhere.
  const std::string copyOutside = "[VantrelBroker] file copy denied: outside Vantrel subtree\n";
  const std::string copyMalformed = "[VantrelBroker] file copy denied: malformed key\n";
  const std::string exportOutside = "[VantrelBroker] file export denied: outside Vantrel subtree\n";
  const std::string exportMalformed = "[VantrelBroker] file export denied: malformed key\n";
  struct Row {
    K kind;
    Text source, destination;
    S status;
    std::string line;  // empty: nothing logged
    std::vector<Text> calls;
    const char* why;
  } rows[] = {
      {K::CopyFileIn, u"C:\\docs\\a.png", shortDocs + u"\\a.png", S::Success, "",
       {u"expand " + shortDocs + u"\\a.png", u"exists C:\\docs\\a.png",
        u"copy C:\\docs\\a.png > " + longDocs + u"\\a.png", u"reset " + longDocs + u"\\a.png"},
       "the destination is expanded, copied to in its long form and left with normal attributes"},
      {K::CopyFileIn, u"C:\\docs\\a.png", Exchange + u"\\LINK~1\\a.png", S::Denied, copyOutside,
       {u"expand " + Exchange + u"\\LINK~1\\a.png"},
       "a short name whose long form lies outside the exchange folder is refused"},
      {K::CopyFileIn, u"C:\\docs\\a.exe", Exchange + u"\\a.exe", S::Denied, copyOutside,
       {u"expand " + Exchange + u"\\a.exe"}, "a type that may not be copied in"},
      {K::CopyFileIn, u"C:\\docs\\a.png", u"\\\\host\\share\\a.png", S::Denied, copyMalformed,
       {}, "another host's path is judged as received and never expanded"},
      {K::CopyFileIn, u"C:\\docs\\a.png", u"D:\\Temp\\a.png", S::Denied, copyOutside, {},
       "another drive letter is never expanded"},
      {K::CopyFileIn, u"C:\\docs\\gone.png", Exchange + u"\\a.png", S::NotFound, "",
       {u"expand " + Exchange + u"\\a.png", u"exists C:\\docs\\gone.png"},
       "a missing source, although the check allowed it"},
      {K::CopyFileIn, u"C:\\docs\\locked.png", Exchange + u"\\a.png", S::Failed, "",
       {u"expand " + Exchange + u"\\a.png", u"exists C:\\docs\\locked.png",
        u"copy C:\\docs\\locked.png > " + Exchange + u"\\a.png"},
       "a failing copy changes no attributes"},

      {K::ExportFile, shortDocs + u"\\r.pdf", u"C:\\a\\b\\c\\report.pdf", S::Success, "",
       {u"expand " + shortDocs + u"\\r.pdf", u"exists " + longDocs + u"\\r.pdf", u"mkdir C:\\a",
        u"mkdir C:\\a\\b", u"mkdir C:\\a\\b\\c",
        u"copy " + longDocs + u"\\r.pdf > C:\\a\\b\\c\\report.pdf"},
       "the source is expanded; the destination's folders are made from the top down"},
      {K::ExportFile, Exchange + u"\\r.pdf", u"C:\\out.pdf", S::Success, "",
       {u"expand " + Exchange + u"\\r.pdf", u"exists " + Exchange + u"\\r.pdf",
        u"copy " + Exchange + u"\\r.pdf > C:\\out.pdf"},
       "a destination in a drive's top folder makes no folder"},
      {K::ExportFile, Exchange + u"\\r.pdf", u"C:/x/out.pdf", S::Success, "",
       {u"expand " + Exchange + u"\\r.pdf", u"exists " + Exchange + u"\\r.pdf",
        u"copy " + Exchange + u"\\r.pdf > C:/x/out.pdf"},
       "forward slashes make no folder and reach the copy as received"},
      {K::ExportFile, Exchange + u"\\LINK~1\\r.pdf", u"C:\\out.pdf", S::Denied, exportOutside,
       {u"expand " + Exchange + u"\\LINK~1\\r.pdf"},
       "a short name whose long form lies outside the exchange folder is refused"},
      {K::ExportFile, Exchange + u"\\r.exe", u"C:\\out.exe", S::Denied, exportOutside,
       {u"expand " + Exchange + u"\\r.exe"}, "a type that may not be exported"},
      {K::ExportFile, u"\\\\host\\share\\r.pdf", u"C:\\out.pdf", S::Denied, exportOutside, {},
       "another host's path is judged as received and never expanded"},
      {K::ExportFile, Exchange + u"\\r.pdf", u"\\\\?\\C:\\out.pdf", S::Denied, exportMalformed,
       {u"expand " + Exchange + u"\\r.pdf"}, "a device-form destination"},
      {K::ExportFile, Exchange + u"\\gone.pdf", u"C:\\a\\out.pdf", S::NotFound, "",
       {u"expand " + Exchange + u"\\gone.pdf", u"exists " + Exchange + u"\\gone.pdf"},
       "a missing source makes no folder"},
      {K::ExportFile, Exchange + u"\\locked.pdf", u"C:\\a\\out.pdf", S::Failed, "",
       {u"expand " + Exchange + u"\\locked.pdf", u"exists " + Exchange + u"\\locked.pdf",
        u"mkdir C:\\a", u"copy " + Exchange + u"\\locked.pdf > C:\\a\\out.pdf"},
       "a failing copy, after the folders were made"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    standIn.pathCalls.clear();
    // The third argument "ignored" shows that neither kind reads it, and the reply stays empty in
    // every row.
    const Outcome o = Run(r.kind, User, r.source, r.destination, u"ignored");
    EXPECT_EQ(o.status, ToWire(r.status)) << r.why;
    EXPECT_EQ(o.reply, u"") << r.why;
    EXPECT_EQ(g_lines, Lines(r.line)) << r.why;
    // The exact sequence shows the order: expansion first, then the existence check, then any
    // folders, then the copy, then the attribute reset.
    EXPECT_EQ(standIn.pathCalls, r.calls) << r.why;
  }
}

// The second and third arguments are ignored. The rows vary only the target and what OpenWithShell
// returns.
TEST_F(RequestTable, ShellOpenChecksThenCallsTheShellOnceAndReportsItsFailure) {
  struct Row {
    Text target;
    ShellOpenResult shell;
    S status;
    std::string line;  // empty: nothing logged
    bool called;
    const char* why;
  } rows[] = {
      {u"C:\\docs\\run.exe", {42, 0}, S::Denied,
       "[VantrelBroker] shell open denied: outside Vantrel subtree\n", false,
       "a program is refused before COM or the shell is touched"},
      {u"docs\\r.pdf", {42, 0}, S::Denied, "[VantrelBroker] shell open denied: malformed key\n",
       false, "a relative path"},
      {u"ftp://h/", {42, 0}, S::Denied, "[VantrelBroker] shell open denied: malformed key\n",
       false, "a web address of another scheme is no drive path either"},
      {u"https://h/", {42, 0}, S::Success, "", true, "a web address is opened"},
      {u"C:\\docs\\r.pdf", {33, 0}, S::Success, "", true, "33 is the smallest success"},
      {u"C:\\docs\\r.pdf", {2, 0}, S::Failed,
       "[VantrelBroker] ShellExecuteW failed: rc=2 hrCoInit=0x00000000\n", true,
       "the target cannot be found"},
      {u"C:\\docs\\r.pdf", {32, 0x80010106u}, S::Failed,
       "[VantrelBroker] ShellExecuteW failed: rc=32 hrCoInit=0x80010106\n", true,
       "32 fails; a refused COM initialisation shows in upper-case hexadecimal"},
      {u"C:\\docs\\r.pdf", {-5, 1}, S::Failed,
       "[VantrelBroker] ShellExecuteW failed: rc=-5 hrCoInit=0x00000001\n", true,
       "the shell's result is signed"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    standIn.pathCalls.clear();
    // Set before each run, so the shell answers with this row's code.
    standIn.shellResult = r.shell;
    const Outcome o = Run(K::ShellOpen, User, r.target, u"x", u"y");
    EXPECT_EQ(o.status, ToWire(r.status)) << r.why;
    EXPECT_EQ(o.reply, u"") << r.why;
    EXPECT_EQ(g_lines, Lines(r.line)) << r.why;
    // The shell is called at most once, and only with the target exactly as received. A refused
    // target reaches no call at all.
    EXPECT_EQ(standIn.pathCalls,
              r.called ? std::vector<Text>{u"shell " + r.target} : std::vector<Text>{})
        << r.why;
  }
}

// Runs with the Machine hive to show that the hive does not block URL checks. Start and poll are
// both given the row's scripted status.
TEST_F(RequestTable, UrlCheckStartsOnlyAllowedAddressesAndPollsAsReceived) {
  struct Row {
    K kind;
    Text arg;
    S operationStatus;  // what the stand-in's start or poll answers
    Text pollReply;
    S status;
    Text reply;
    std::string line;  // empty: nothing logged
    std::vector<Text> calls;
    const char* why;
  } rows[] = {
      {K::UrlCheckStart, u"ftp://x/", S::Success, u"", S::Denied, u"",
       "[VantrelBroker] http check denied: outside Vantrel subtree\n", {},
       "another scheme starts no check"},
      {K::UrlCheckStart, u"http:///x", S::Success, u"", S::Denied, u"",
       "[VantrelBroker] http check denied: malformed key\n", {}, "an empty authority"},
      {K::UrlCheckStart, u"http://127.0.0.1:8080/a?b", S::Success, u"", S::Success, u"1", "",
       {u"start http://127.0.0.1:8080/a?b"}, "an allowed address is started as received"},
      {K::UrlCheckStart, u"https://h/", S::Failed, u"", S::Failed, u"", "",
       {u"start https://h/"}, "a start that fails"},
      {K::UrlCheckPoll, u"0012", S::Success, u"pending", S::Success, u"pending", "",
       {u"poll 0012"}, "the identifier goes to the poll as received"},
      {K::UrlCheckPoll, u"7", S::NotFound, u"", S::NotFound, u"", "", {u"poll 7"},
       "an unknown identifier"},
      {K::UrlCheckPoll, u"1a", S::BadRequest, u"", S::BadRequest, u"", "", {u"poll 1a"},
       "the poll judges the identifier text itself"},
  };
  for (const Row& r : rows) {
    g_lines.clear();
    standIn.pathCalls.clear();
    standIn.startStatus = r.operationStatus;
    // Only one of the two is called per row, so sharing the status is harmless.
    standIn.pollStatus = r.operationStatus;
    standIn.pollReply = r.pollReply;
    // The extra arguments "x" and "y" reach neither call, as the calls column shows.
    const Outcome o = Run(r.kind, Machine, r.arg, u"x", u"y");
    EXPECT_EQ(o.status, ToWire(r.status)) << r.why;
    EXPECT_EQ(o.reply, r.reply) << r.why;
    EXPECT_EQ(g_lines, Lines(r.line)) << r.why;
    EXPECT_EQ(standIn.pathCalls, r.calls) << r.why;
  }
}

// The table catches the std::bad_alloc thrown by ReadStringValue. It reports Failed with an empty
// reply and logs exactly one line.
TEST_F(RequestTable, AnExceptionIsReportedAsFailedWithOneLine) {
  standIn.throwOnRead = true;
  const Outcome o = Run(K::GetString, User, Vendor, u"Name");
  EXPECT_EQ(o.status, ToWire(S::Failed));
  EXPECT_EQ(o.reply, u"");
  EXPECT_EQ(g_lines, std::vector<std::string>{"[VantrelBroker] request threw; reported as failed\n"});
}

}  // namespace

}  // namespace vantrel
