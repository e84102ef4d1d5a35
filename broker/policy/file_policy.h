#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "broker/policy/access_decision.h"

namespace vantrel {

inline constexpr std::array<std::u16string_view, 10> CopyInExtensions = {
    u".pdf", u".jpg", u".jpeg", u".jpe", u".png", u".gif", u".bmp", u".dib", u".tif", u".tiff"};
inline constexpr std::array<std::u16string_view, 7> ExportExtensions = {
    u".jpg", u".png", u".bmp", u".dib", u".tif", u".gif", u".pdf"};

// Both slashes separate; runs become one backslash; leading and trailing ones go.
std::u16string NormalizeFilePath(std::u16string_view path);
// A letter, a colon, a slash, and no further colon (so no alternate data stream).
bool IsDriveAbsolutePath(std::u16string_view path);
// Drive or UNC; device and long-path prefixes (\\?\, \\.\) are refused.
bool IsAbsolutePath(std::u16string_view path);
// From the last dot to the end, or empty when a backslash follows the last dot.
std::u16string_view PathExtension(std::u16string_view path);
std::optional<std::u16string_view> MatchCopyInExtension(std::u16string_view path);
// Strictly below: the root, a backslash and at least one more unit.
bool IsUnderRoot(std::u16string_view path, std::u16string_view root);

AccessDecision CheckAppDataPath(std::u16string_view path, std::u16string_view root);
// As CheckAppDataPath, and a write must name something below the vendor folder, not the folder.
AccessDecision CheckAppDataWrite(std::u16string_view path, std::u16string_view root);
AccessDecision CheckCopyIn(std::u16string_view source, std::u16string_view destination,
                           std::u16string_view root);
AccessDecision CheckExport(std::u16string_view source, std::u16string_view destination,
                           std::u16string_view root);

// Whether a path may be handed to the file system before its check, as the long-form expansion
// of copy in and export does: only a path that could pass the check, in the root's own form (a
// drive path, or a network path on the root's own server and share), never a device or another
// host's network path, with no device name and no dot segment.
bool MayExpandBeforeCheck(std::u16string_view path, std::u16string_view root);

}  // namespace vantrel
