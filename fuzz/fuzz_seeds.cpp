// Writes seed corpora for the fuzzers from the wire-format test vectors: fuzz_seeds DIR.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "broker/ipc/encoder.h"

namespace {

std::vector<uint8_t> Encode(int32_t id, std::vector<MsgParam> params) {
  ipc::Encoder encoder;
  encoder.Begin(static_cast<int32_t>(params.size()));
  for (MsgParam& p : params) encoder.Add(p);
  encoder.Finish(id);
  std::vector<uint8_t> out(encoder.words().size() * 8);
  std::memcpy(out.data(), encoder.words().data(), out.size());
  return out;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  Write(path, bytes);
}

std::vector<MsgParam> Request(int32_t kind, std::u16string a1) {
  return {MakeInt32Param(kind), MakeInt32Param(0), MakeWStringParam(std::move(a1)),
          MakeWStringParam(u""), MakeWStringParam(u"")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  for (const char* target : {"channel", "policy", "encodings", "url_check_id"}) {
    std::filesystem::create_directories(dir + "/" + target);
  }
  // Channel seeds: two chunk-size bytes, then messages.
  auto withChunk = [](std::vector<uint8_t> m, uint16_t chunk) {
    m.insert(m.begin(), {static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8)});
    return m;
  };
  Write(dir + "/channel/pong", withChunk(Encode(7, {MakeInt32Param(0), MakeWStringParam(u"pong")}), 7));
  Write(dir + "/channel/ping", withChunk(Encode(6, Request(11, u"")), 4095));
  auto two = Encode(6, Request(1, u"Software\\Vantrel"));
  const auto plugin = Encode(3, {MakeUInt32Param(1234)});
  two.insert(two.end(), plugin.begin(), plugin.end());
  Write(dir + "/channel/two", withChunk(two, 1));
  Write(dir + "/channel/strings",
        withChunk(Encode(1, {MakeBytesParam(MsgParamTag::String, "abcdefghi"),
                             MakeCharPtrParam("x"), MakeWcharPtrParam(nullptr),
                             MakeIntPtrParam(-1)}), 16));
  const std::u16string seeds[] = {u"C:\\Users\\u\\AppData\\Roaming\\vantrel\\a.dat",
                                  u"Software\\Vantrel\\x",
                                  u"http://127.0.0.1:8080/a?b#c",
                                  u"C:\\Docs\\Report.pdf"};
  int n = 0;
  for (const auto& s : seeds) {
    WriteText(dir + "/policy/seed" + std::to_string(n), u"\x0010" + s);
    WriteText(dir + "/encodings/seed" + std::to_string(n++), s);
  }
  WriteText(dir + "/encodings/hex", u"00ABff7f80");
  WriteText(dir + "/encodings/number", u" -2147483648xyz");
  WriteText(dir + "/url_check_id/a", u"0012");
  WriteText(dir + "/url_check_id/b", u"9999999999");
  return 0;
}
