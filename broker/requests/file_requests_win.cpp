/*
 * Handles shell-open, copy-in and export requests directly against Windows. Each request runs its
 * policy check first; a refusal logs the decision and returns Denied. Only an allowed request
 * touches the file system or the shell. Copy-in and export take the exchange root from
 * CopyTempFolder, may replace the exchange-side path with its long form before the check, and then
 * copy with that same checked string.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "broker/common/debug_log.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/url_policy.h"
#include "broker/requests/file_requests.h"

namespace {

void LogRefusal(const char* prefix, AccessDecision decision) {
  DebugLog(std::string("[VantrelBroker] ") + prefix + AccessDecisionName(decision) + "\n");
}

bool PathExists(const std::u16string& path) {
  // Any attributes at all count, so a folder exists as well.
  return GetFileAttributesW(WidePtr(path)) != INVALID_FILE_ATTRIBUTES;
}

// C:\a\b\c\report.ext creates C:\a, C:\a\b, C:\a\b\c; the drive part never.
void CreateDestinationFolders(const std::u16string& destination) {
  const size_t last = destination.rfind(u'\\');
  // A last backslash at index 2 or less puts the file at the drive root, as in "C:\x.txt", so no
  // folder is made.
  if (last == std::u16string::npos || last <= 2) return;
  const std::u16string folder = destination.substr(0, last);
  // Starting at 3 skips the backslash after the drive letter; failures, existing folders included,
  // are ignored.
  for (size_t i = 3; i < folder.size(); ++i) {
    if (folder[i] == u'\\') CreateDirectoryW(WidePtr(folder.substr(0, i)), nullptr);
  }
  CreateDirectoryW(WidePtr(folder), nullptr);
}

// The long form is asked for only where the check could allow the path; anything else,
// a network or device path above all, is judged as received.
std::u16string ExpandForCheck(const std::u16string& path, const std::u16string& root) {
  return MayExpandBeforeCheck(path, root) ? ExpandLongDirectory(path) : path;
}

}  // namespace

BrokerStatus ExecuteShellOpen(const std::u16string& target) {
  const AccessDecision decision = CheckShellOpenTarget(target);
  if (decision != AccessDecision::Allow) {
    LogRefusal("shell open ", decision);
    return BrokerStatus::Denied;
  }
  // S_FALSE, COM already initialised this way, also counts as success and is balanced by
  // CoUninitialize below.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Lets the program the shell starts bring its window to the front.
  AllowSetForegroundWindow(ASFW_ANY);
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", WidePtr(target), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(hr)) CoUninitialize();
  if (rc > 32) return BrokerStatus::Success;
  char line[160];
  std::snprintf(line, sizeof line, "[VantrelBroker] ShellExecuteW failed: rc=%d hrCoInit=0x%08lX\n",
                static_cast<int>(rc), static_cast<unsigned long>(hr));
  DebugLog(line);
  return BrokerStatus::Failed;
}

BrokerStatus ExecuteCopyFileIn(const std::u16string& source, const std::u16string& destination) {
  const std::u16string root = CopyTempFolder();
  const std::u16string expanded = ExpandForCheck(destination, root);
  const AccessDecision decision = CheckCopyIn(source, expanded, root);
  if (decision != AccessDecision::Allow) {
    LogRefusal("file copy ", decision);
    return BrokerStatus::Denied;
  }
  // Existence is tested only after the check, so a refused request reports Denied, not NotFound.
  if (!PathExists(source)) return BrokerStatus::NotFound;
  // FALSE lets the copy replace an existing destination; the expanded path, the one the check
  // judged, is the one written.
  if (!CopyFileW(WidePtr(source), WidePtr(expanded), FALSE)) return BrokerStatus::Failed;
  // A read-only source must not leave a copy that the next copy in cannot replace.
  SetFileAttributesW(WidePtr(expanded), FILE_ATTRIBUTE_NORMAL);
  return BrokerStatus::Success;
}

BrokerStatus ExecuteExportFile(const std::u16string& source, const std::u16string& destination) {
  const std::u16string root = CopyTempFolder();
  const std::u16string expanded = ExpandForCheck(source, root);
  const AccessDecision decision = CheckExport(expanded, destination, root);
  if (decision != AccessDecision::Allow) {
    LogRefusal("file export ", decision);
    return BrokerStatus::Denied;
  }
  if (!PathExists(expanded)) return BrokerStatus::NotFound;
  // Folders are made only once the export is allowed and its source exists.
  CreateDestinationFolders(destination);
  return CopyFileW(WidePtr(expanded), WidePtr(destination), FALSE) ? BrokerStatus::Success
                                                                   : BrokerStatus::Failed;
}
