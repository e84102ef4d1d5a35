#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "broker/common/unique_handle.h"

namespace vantrel::bench {

// The reply bytes an echo sends back travel from the benchmark to the echo program in a file,
// whole and unaltered; a 4 MiB read's reply is larger than any command line.
inline bool ReadReplyFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  UniqueFileHandle file{
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.get(), &size)) return false;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  return ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
         read == bytes.size();
}

inline bool WriteReplyFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  UniqueFileHandle file{
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace vantrel::bench
