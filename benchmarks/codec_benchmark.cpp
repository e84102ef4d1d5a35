// Hex text of whole files and the wire decoder, each beside a memcpy of the same output bytes
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "broker/ipc/decoder.h"
#include "broker/ipc/encoder.h"
#include "broker/requests/text_encodings.h"

namespace {

constexpr size_t FileBytes = 4 * 1024 * 1024;

std::vector<uint8_t> File() {
  std::vector<uint8_t> bytes(FileBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131);
  return bytes;
}

void MemcpyBaseline(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(size, 1), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
// The hex text of a 4 MiB file is 16 MiB of UTF-16.
BENCHMARK(MemcpyBaseline)->Arg(FileBytes * 4)->Unit(benchmark::kMillisecond);

void EncodeHex4MiB(benchmark::State& state) {
  const auto bytes = File();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeHex(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileBytes * 4));
}
BENCHMARK(EncodeHex4MiB)->Unit(benchmark::kMillisecond);

void DecodeHex4MiB(benchmark::State& state) {
  const std::u16string text = EncodeHex(File());
  std::vector<uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeHex(text, out));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileBytes * 4));
}
BENCHMARK(DecodeHex4MiB)->Unit(benchmark::kMillisecond);

// Decoding a reply that carries a 16 MiB wide string, from one buffer.
void DecodeLargeWString(benchmark::State& state) {
  MsgParam text = MakeWStringParam(std::u16string(FileBytes * 2, u'a'));
  ipc::Encoder encoder;
  encoder.Begin(1);
  encoder.Add(text);
  encoder.Finish(7);
  const auto* bytes = reinterpret_cast<const uint8_t*>(encoder.words().data());
  const size_t size = encoder.words().size() * 8;
  for (auto _ : state) {
    IncomingMessage message;
    ipc::Decoder decoder(&message);
    decoder.Append(bytes, size);
    benchmark::DoNotOptimize(decoder.Step());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(DecodeLargeWString)->Unit(benchmark::kMillisecond);

}  // namespace
