// Writes seed corpora for the fuzzers from the wire-format test vectors: fuzz_seeds DIR.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/ipc/encoder.h"

using namespace vantrel;

namespace {

using ipc::EncodeMessage;

// Writes the bytes verbatim, creating or truncating the file.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Stores each UTF-16 code unit as two bytes in host order, the same form the fuzzers copy back
// with memcpy.
void WriteText(const std::string& path, const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  Write(path, bytes);
}

// Builds a broker request's five parameters: kind, the current-user hive, and three strings of
// which only the first is given.
std::vector<MsgParam> Request(RequestKind kind, std::u16string a1) {
  return {MakeInt32Param(ToWire(kind)), MakeInt32Param(ToWire(RegistryHive::CurrentUser)),
          MakeWStringParam(std::move(a1)), MakeWStringParam(u""), MakeWStringParam(u"")};
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means the folder argument is missing or there are extra arguments.
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  for (const char* target : {"channel", "policy", "encodings", "url_check_id"}) {
    std::filesystem::create_directories(dir + "/" + target);
  }
  // Channel seeds: two chunk-size bytes, then messages.
  auto withChunk = [](std::vector<uint8_t> m, uint16_t chunk) {
    // Prepends the chunk size low byte first, matching the channel fuzzer's data[0] | data[1] <<
    // 8. The fuzzer adds one to the stored value, so 4095 (bytes 0xFF, 0x0F) gives chunks of 4096
    // and 7 gives chunks of 8.
    m.insert(m.begin(), {static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8)});
    return m;
  };
  Write(dir + "/channel/pong",
        withChunk(
            EncodeMessage(MessageId::BrokerReply, {MakeInt32Param(ToWire(BrokerStatus::Success)),
                                                   MakeWStringParam(u"pong")}),
            7));
  Write(dir + "/channel/ping",
        withChunk(EncodeMessage(MessageId::BrokerRequest, Request(RequestKind::Ping, u"")), 4095));
  auto two = EncodeMessage(MessageId::BrokerRequest,
                           Request(RequestKind::GetString, u"Software\\Vantrel"));
  const auto plugin =
      EncodeMessage(MessageId::GetHandleToPluginIPCChannel, {MakeUInt32Param(1234)});
  // Two messages back to back; with the stored 1 the fuzzer feeds them in 2-byte chunks, so every
  // message boundary is split.
  two.insert(two.end(), plugin.begin(), plugin.end());
  Write(dir + "/channel/two", withChunk(two, 1));
  // Covers further parameter kinds: a byte string, narrow and wide pointer strings (one null) and
  // a negative pointer-sized integer.
  Write(dir + "/channel/strings",
        withChunk(
            EncodeMessage(MessageId::KeepAlive,
                          {MakeBytesParam(MsgParamTag::String, "abcdefghi"), MakeCharPtrParam("x"),
                           MakeWcharPtrParam(nullptr), MakeIntPtrParam(-1)}),
            16));
  const std::u16string seeds[] = {u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\a.dat",
                                  u"Software\\Vantrel\\x",
                                  u"http://127.0.0.1:8080/a?b#c",
                                  u"C:\\Docs\\Report.pdf"};
  int n = 0;
  for (const auto& s : seeds) {
    WriteText(dir + "/policy/seed" + std::to_string(n), u"\x0010" + s);
    WriteText(dir + "/encodings/seed" + std::to_string(n++), s);
  }
  // Mixed-case hex checks that re-encoding gives the lower-case form.
  WriteText(dir + "/encodings/hex", u"00ABff7f80");
  // A sign, a leading space and trailing letters exercise the number parsers' handling of
  // non-digits.
  WriteText(dir + "/encodings/number", u" -2147483648xyz");
  // Seeds for ParseHttpCheckId's leading-zero and saturating cases.
  WriteText(dir + "/url_check_id/a", u"0012");
  WriteText(dir + "/url_check_id/b", u"9999999999");
  return 0;
}
