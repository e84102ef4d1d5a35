#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr uint64_t MaxReadFileSize = 4194304;  // 4 MiB, accepted exactly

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
