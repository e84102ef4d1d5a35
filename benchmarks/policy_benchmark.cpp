// Each access check on a typical input and on a 2048-unit input.
#include <benchmark/benchmark.h>

#include <string>

#include "broker/common/protocol.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/registry_policy.h"
#include "broker/policy/url_policy.h"

using namespace vantrel;

namespace {

const std::u16string Roaming = u"C:\\Users\\u\\AppData\\Roaming";
const std::u16string Temp = u"C:\\Users\\u\\AppData\\Local\\Temp";

// Always exactly 2048 units: prefix, 'a' padding, tail; prefix and tail together must not exceed
// 2048. For the 17-unit u"Software\\Vantrel\\" with no tail, the padding is 2031 units.
std::u16string Long(std::u16string prefix, std::u16string tail) {
  return prefix + std::u16string(2048 - prefix.size() - tail.size(), u'a') + tail;
}

const std::u16string TypicalKey = u"Software\\Vantrel\\Plugin\\Settings";
const std::u16string LongKey = Long(u"Software\\Vantrel\\", u"");
const std::u16string TypicalFile = Roaming + u"\\vantrel\\cache\\state.dat";
const std::u16string LongFile = Long(Roaming + u"\\vantrel\\", u".dat");
const std::u16string TypicalUrl = u"https://updates.example.test/check?v=1";
const std::u16string LongUrl = Long(u"https://updates.example.test/", u"");

// Always the CurrentUser hive, with the same third argument, so only the key's length changes.
void Key(benchmark::State& state, const std::u16string& key) {
  for (auto _ : state)
    benchmark::DoNotOptimize(CheckRegistryKey(ToWire(RegistryHive::CurrentUser), key, true));
}
void AppData(benchmark::State& state, const std::u16string& path) {
  // Every path is checked against Roaming as its folder.
  for (auto _ : state) benchmark::DoNotOptimize(CheckAppDataPath(path, Roaming));
}
void CopyIn(benchmark::State& state, const std::u16string& name) {
  // The paths are built before the loop, so only the check is timed.
  const std::u16string source = u"D:\\Pictures\\" + name + u".jpg";
  const std::u16string destination = Temp + u"\\" + name + u".jpg";
  for (auto _ : state) benchmark::DoNotOptimize(CheckCopyIn(source, destination, Temp));
}
void Export(benchmark::State& state, const std::u16string& name) {
  const std::u16string source = Temp + u"\\" + name + u".png";
  const std::u16string destination = u"E:\\out\\" + name + u".png";
  for (auto _ : state) benchmark::DoNotOptimize(CheckExport(source, destination, Temp));
}
void Url(benchmark::State& state, const std::u16string& url) {
  for (auto _ : state) benchmark::DoNotOptimize(CheckHttpUrl(url));
}
void ShellTarget(benchmark::State& state, const std::u16string& target) {
  for (auto _ : state) benchmark::DoNotOptimize(CheckShellOpenTarget(target));
}

// 2000 units of name, so the built paths come out just under 2048: the Temp destination of CopyIn
// is 29 + 1 + 2000 + 4 = 2034 units.
const std::u16string LongName(2000, u'n');

// Each check is registered twice, on a typical input and on a long one.
BENCHMARK_CAPTURE(Key, typical, TypicalKey);
BENCHMARK_CAPTURE(Key, units2048, LongKey);
BENCHMARK_CAPTURE(AppData, typical, TypicalFile);
BENCHMARK_CAPTURE(AppData, units2048, LongFile);
BENCHMARK_CAPTURE(CopyIn, typical, std::u16string(u"holiday"));
BENCHMARK_CAPTURE(CopyIn, units2048, LongName);
BENCHMARK_CAPTURE(Export, typical, std::u16string(u"report"));
BENCHMARK_CAPTURE(Export, units2048, LongName);
BENCHMARK_CAPTURE(Url, typical, TypicalUrl);
BENCHMARK_CAPTURE(Url, units2048, LongUrl);
BENCHMARK_CAPTURE(ShellTarget, typical, std::u16string(u"C:\\Docs\\Report.pdf"));
BENCHMARK_CAPTURE(ShellTarget, units2048, Long(u"C:\\Docs\\", u".pdf"));

}  // namespace
