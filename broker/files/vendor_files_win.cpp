/*
 * Windows file access for the broker: bounded reads of whole files, writes that replace a target
 * only after the new bytes are flushed, long forms of folder names, and the user's
 * application-data folders. ReadOnlyFile keeps the file open with read-only sharing, so the size
 * found by Open still holds for Read and Rewind. ReadWholeFile sizes its buffer from Open and then
 * reads it in one pass. The known folders come from SHGetFolderPathW, looked up in shell32 at each
 * call, so a failed load gives empty paths.
 */
#include <windows.h>
#include <shlobj.h>

#include "broker/common/system_library.h"
#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"

namespace vantrel {

namespace {

std::u16string KnownFolder(int csidl) {
  const auto getFolderPath =
      FindSystemFunction<decltype(SHGetFolderPathW)>(Shell32Library(), "SHGetFolderPathW");
  wchar_t buffer[MAX_PATH] = {};
  // A missing function and a failed call both give an empty path.
  if (getFolderPath == nullptr ||
      FAILED(getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return {};
  }
  return FromWide(buffer, wcslen(buffer));
}

}  // namespace

bool ReadOnlyFile::Open(const std::u16string& path) {
  // The new handle replaces any earlier one, closing it. A failed CreateFileW leaves
  // INVALID_HANDLE_VALUE, which the test below catches.
  file_.reset(CreateFileW(WidePtr(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  // Exactly MaxReadFileSize passes and one byte more fails. The file is then closed, so Read and
  // Rewind refuse.
  if (!file_ || !GetFileSizeEx(file_.get(), &size) ||
      static_cast<uint64_t>(size.QuadPart) > MaxReadFileSize) {
    file_.reset();
    return false;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool ReadOnlyFile::Read(uint8_t* out, size_t count) {
  if (!file_) return false;
  while (count != 0) {
    DWORD read = 0;
    // A zero-byte read means end of file before count bytes, so a short file fails instead of
    // looping.
    if (!ReadFile(file_.get(), out, static_cast<DWORD>(count), &read, nullptr) || read == 0) {
      return false;
    }
    out += read;
    count -= read;
  }
  return true;
}

bool ReadOnlyFile::Rewind() {
  LARGE_INTEGER start = {};
  return file_ && SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN);
}

bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes) {
  ReadOnlyFile file;
  if (!file.Open(path)) return false;
  // The vector is sized from the size Open found. For an empty file, Read gets count 0 and returns
  // true.
  bytes.assign(static_cast<size_t>(file.size()), 0);
  return file.Read(bytes.data(), bytes.size());
}

bool WriteFileAtomically(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  const size_t lastBackslash = path.rfind(u'\\');
  if (lastBackslash != std::u16string::npos) {
    // One level only; the folder may well exist already.
    const std::u16string folder = path.substr(0, lastBackslash);
    // The result is ignored. If the folder really is missing, CreateFileW below fails instead.
    CreateDirectoryW(WidePtr(folder), nullptr);
  }
  const std::u16string temporary = path + u".tmp";
  // Share mode 0 keeps others out while the file is written. CREATE_ALWAYS truncates any leftover
  // temporary file.
  UniqueFileHandle file{CreateFileW(WidePtr(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file) return false;
  bool ok = true;
  if (!bytes.empty()) {
    DWORD written = 0;
    ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) &&
         written == bytes.size();
  }
  // The bytes reach the disk before the target is replaced.
  ok = ok && FlushFileBuffers(file.get());
  // The handle is closed before the move, since a file held open with share mode 0 cannot be
  // renamed.
  file.reset();
  if (ok && MoveFileExW(WidePtr(temporary), WidePtr(path),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  // Any failure removes the temporary file. The target keeps whatever it held before.
  DeleteFileW(WidePtr(temporary));
  return false;
}

std::u16string ExpandLongDirectory(const std::u16string& path) {
  if (path.empty()) return path;
  const size_t separator = path.find_last_of(u"\\/");
  // A path with no separator, or only a leading one such as "\x", has no folder part to expand.
  if (separator == std::u16string::npos || separator == 0) return path;
  const std::u16string folder = path.substr(0, separator);
  // No folder of MAX_PATH units or more can be opened without a long-path prefix, and Wine's
  // GetLongPathNameW overruns a fixed stack buffer on paths of about a thousand units.
  if (folder.size() >= MAX_PATH) return path;
  // With a null buffer the call returns the size needed, terminator included.
  const DWORD needed = GetLongPathNameW(WidePtr(folder), nullptr, 0);
  if (needed == 0) return path;
  std::u16string longFolder(needed + 1, u'\0');
  const DWORD written =
      GetLongPathNameW(WidePtr(folder), WidePtr(longFolder), static_cast<DWORD>(longFolder.size()));
  // A result no smaller than the buffer means it did not fit, and the path is kept as given.
  if (written == 0 || written >= longFolder.size()) return path;
  longFolder.resize(written);
  // Only the folder part changes; the final name and its separator are kept as given.
  return longFolder + path.substr(separator);
}

std::u16string CopyTempFolder() {
  const std::u16string local = LocalAppDataFolder();
  // Empty stays empty, so no caller gets a bare "\Temp".
  return local.empty() ? local : local + u"\\Temp";
}

std::u16string RoamingAppDataFolder() { return KnownFolder(CSIDL_APPDATA); }
std::u16string LocalAppDataFolder() { return KnownFolder(CSIDL_LOCAL_APPDATA); }

}  // namespace vantrel
