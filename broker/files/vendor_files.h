#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "broker/common/unique_handle.h"

namespace vantrel {

inline constexpr uint64_t MaxReadFileSize = 4194304;  // 4 MiB, accepted exactly

// A file of at most MaxReadFileSize bytes open for reading; nobody can write, rename or
// delete it while it stays open, so its size and bytes hold still.
class ReadOnlyFile {
 public:
  // False when the file cannot be opened or is larger than MaxReadFileSize.
  bool Open(const std::u16string& path);
  uint64_t size() const { return size_; }
  // The next `count` bytes; false on any failure, a short read included.
  bool Read(uint8_t* out, size_t count);
  // Back to the first byte.
  bool Rewind();

 private:
  UniqueFileHandle file_;
  uint64_t size_ = 0;
};

// Reads a whole file of at most MaxReadFileSize bytes.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes);
// Writes through "<path>.tmp" and a rename, so the target is old or new, never partial.
bool WriteFileAtomically(const std::u16string& path, const std::vector<uint8_t>& bytes);
// The path with its folder part in long form; unchanged wherever that cannot be had.
std::u16string ExpandLongDirectory(const std::u16string& path);
// The local application-data folder + "\Temp"; empty when the folder cannot be had.
std::u16string CopyTempFolder();
// The roaming and the local application-data folders; empty when they cannot be had.
std::u16string RoamingAppDataFolder();
std::u16string LocalAppDataFolder();

}  // namespace vantrel
