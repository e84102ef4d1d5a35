// Runs a fuzz target's entry point once on every file of the folders named on the command line,
// for builds without libFuzzer (GCC, the 32-bit build): the corpora found by the 64-bit fuzzers
// replayed through other arithmetic. A sanitizer report or a crash ends the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (!fs::is_directory(argv[i], error)) {
      std::printf("%s: absent, skipped\n", argv[i]);
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[i], error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const std::vector<uint8_t> bytes = ReadWhole(file);
      // A buffer of exactly the input's size, so that reading one byte past it is reported.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), exact.get());
      LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::printf("%s: %zu inputs\n", argv[i], files.size());
    inputs += files.size();
  }
  std::printf("%zu inputs ran cleanly\n", inputs);
  return inputs != 0 ? 0 : 1;  // nothing fed is no evidence
}
