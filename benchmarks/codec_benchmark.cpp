// Hex text of whole files and the wire decoder, each beside a memcpy of the same output bytes
// measured in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/ipc/decoder.h"
#include "broker/ipc/encoder.h"
#include "broker/common/text_encodings.h"

using namespace vantrel;

namespace {

// Large blocks stay in the heap between iterations instead of going back to the system: a
// fresh 16 MiB mapping costs thousands of page faults, which on this virtual machine dwarf the
// code under test (about 150 ms per 16 MiB). A long-running broker reuses its heap the same way.
const bool KeepLargeBlocksInTheHeap = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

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

// Decoding a message that carries one large WString or Bytes parameter, the way the channel
// does: one decoder reused for every message, the bytes appended, stepped, then reset.
// With `stepOnly`, the append into the decoder's buffer (the channel's copy of what it read)
// is left out of the timing, so what remains is the decoder's own pass.
void DecodeLarge(benchmark::State& state, MsgParamTag tag, bool stepOnly) {
  const size_t payload = static_cast<size_t>(state.range(0));
  MsgParam param = tag == MsgParamTag::WString
                       ? MakeWStringParam(std::u16string(payload / 2, u'a'))
                       : MakeBytesParam(MsgParamTag::Bytes, std::string(payload, 'b'));
  MsgParam* params[] = {&param};
  ipc::Encoder encoder;
  if (!ipc::EncodeParams(encoder, ToWire(MessageId::BrokerReply), params, 1)) {
    state.SkipWithError("not encoded");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(encoder.words().data());
  const size_t size = encoder.words().size() * 8;
  IncomingMessage message;
  ipc::Decoder decoder(&message);
  for (auto _ : state) {
    if (stepOnly) state.PauseTiming();
    decoder.Append(bytes, size);
    if (stepOnly) state.ResumeTiming();
    if (decoder.Step() != ipc::DecodeResult::Complete) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(message.params[0].wtext.data());
    message.Clear();
    decoder.Reset();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK_CAPTURE(DecodeLarge, WString, MsgParamTag::WString, false)
    ->Arg(FileBytes * 4)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeLarge, Bytes, MsgParamTag::Bytes, false)
    ->Arg(FileBytes * 4)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeLarge, WStringStepOnly, MsgParamTag::WString, true)
    ->Arg(FileBytes * 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeLarge, BytesStepOnly, MsgParamTag::Bytes, true)
    ->Arg(FileBytes * 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyBaseline)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

// Encoding the same messages (MsgOut's work before the write).
void EncodeLarge(benchmark::State& state, MsgParamTag tag) {
  const size_t payload = static_cast<size_t>(state.range(0));
  const std::u16string wide(payload / 2, u'a');
  const std::string narrow(payload, 'b');
  for (auto _ : state) {
    MsgParam param = tag == MsgParamTag::WString ? MakeWStringParam(wide)
                                                 : MakeBytesParam(MsgParamTag::Bytes, narrow);
    MsgParam* params[] = {&param};
    ipc::Encoder encoder;
    benchmark::DoNotOptimize(ipc::EncodeParams(encoder, ToWire(MessageId::BrokerReply), params, 1));
    benchmark::DoNotOptimize(encoder.words().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload));
}
BENCHMARK_CAPTURE(EncodeLarge, WString, MsgParamTag::WString)
    ->Arg(FileBytes * 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EncodeLarge, Bytes, MsgParamTag::Bytes)
    ->Arg(FileBytes * 4)->Unit(benchmark::kMicrosecond);

}  // namespace
