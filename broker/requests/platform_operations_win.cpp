/*
 * Supplies the Windows implementations of the broker's operation interfaces and hands them out as
 * one BrokerOperations bundle. The registry and file classes forward each call to the free
 * function or Win32 call that does the work. The shell class looks up the COM and shell entry
 * points from their system libraries on every open. The URL-check class forwards to
 * ProcessHttpCheckTable. None of these classes checks policy; each acts on whatever it is handed.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>

#include "broker/common/system_library.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/registry/registry_operations.h"
#include "broker/requests/platform_operations.h"
#include "broker/urlcheck/http_check_service.h"

namespace vantrel {

namespace {

using Text = std::u16string;

// Each override passes its arguments unchanged to the vantrel free function of the same name; the
// qualified call keeps the member from calling itself.
class WindowsRegistryOperations final : public RegistryOperations {
 public:
  bool ReadStringValue(int32_t h, const Text& k, const Text& n, Text& t) override {
    return vantrel::ReadStringValue(h, k, n, t);
  }
  bool ReadDwordValue(int32_t h, const Text& k, const Text& n, uint32_t& v) override {
    return vantrel::ReadDwordValue(h, k, n, v);
  }
  bool ReadQwordValue(int32_t h, const Text& k, const Text& n, uint64_t& v) override {
    return vantrel::ReadQwordValue(h, k, n, v);
  }
  bool WriteStringValue(int32_t h, const Text& k, const Text& n, const Text& t) override {
    return vantrel::WriteStringValue(h, k, n, t);
  }
  bool WriteDwordValue(int32_t h, const Text& k, const Text& n, uint32_t v) override {
    return vantrel::WriteDwordValue(h, k, n, v);
  }
  bool WriteQwordValue(int32_t h, const Text& k, const Text& n, uint64_t v) override {
    return vantrel::WriteQwordValue(h, k, n, v);
  }
  bool DeleteValue(int32_t h, const Text& k, const Text& n) override {
    return vantrel::DeleteValue(h, k, n);
  }
  bool DeleteKey(int32_t h, const Text& k) override { return vantrel::DeleteKey(h, k); }
  bool DeleteKeyTree(int32_t h, const Text& k) override { return vantrel::DeleteKeyTree(h, k); }
  bool KeyExists(int32_t h, const Text& k) override { return vantrel::KeyExists(h, k); }
  bool EnumSubkeys(int32_t h, const Text& k, std::vector<Text>& names) override {
    return vantrel::EnumSubkeys(h, k, names);
  }
  bool EnumValues(int32_t h, const Text& k, std::vector<std::pair<Text, Text>>& values) override {
    return vantrel::EnumValues(h, k, values);
  }
  bool CopyKeyTree(int32_t h, const Text& s, const Text& d) override {
    return vantrel::CopyKeyTree(h, s, d);
  }
  bool SameKeyName(std::u16string_view a, std::u16string_view b) override {
    return vantrel::SameKeyName(a, b);
  }
};

// Owns its ReadOnlyFile; Size, Read and Rewind answer from it for as long as the reader lives.
class PlatformFileReader final : public FileReader {
 public:
  uint64_t Size() const override { return file.size(); }
  bool Read(uint8_t* out, size_t count) override { return file.Read(out, count); }
  bool Rewind() override { return file.Rewind(); }

  ReadOnlyFile file;
};

class WindowsVendorFileOperations final : public VendorFileOperations {
 public:
  Text AppDataRoot() override { return RoamingAppDataFolder(); }
  Text ExchangeFolder() override { return CopyTempFolder(); }
  Text ExpandLongDirectory(const Text& p) override { return vantrel::ExpandLongDirectory(p); }
  std::unique_ptr<FileReader> OpenForReading(const Text& p) override {
    // The file is opened inside the reader that will hold it; a failed Open discards the reader
    // and yields null.
    auto reader = std::make_unique<PlatformFileReader>();
    if (!reader->file.Open(p)) return nullptr;
    return reader;
  }
  bool WriteFileAtomically(const Text& p, const std::vector<uint8_t>& b) override {
    return vantrel::WriteFileAtomically(p, b);
  }
  bool FileExists(const Text& p) override {
    return GetFileAttributesW(WidePtr(p)) != INVALID_FILE_ATTRIBUTES;  // folders count
  }
  bool RemoveFile(const Text& p) override {
    // GetLastError is read only when DeleteFileW fails, so an already missing file counts as
    // removed.
    return DeleteFileW(WidePtr(p)) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  bool CopyReplacing(const Text& s, const Text& d) override {
    // FALSE as the last argument lets the copy overwrite an existing destination.
    return CopyFileW(WidePtr(s), WidePtr(d), FALSE) != FALSE;
  }
  void ResetAttributes(const Text& p) override {
    SetFileAttributesW(WidePtr(p), FILE_ATTRIBUTE_NORMAL);
  }
  void CreateFolder(const Text& p) override { CreateDirectoryW(WidePtr(p), nullptr); }
};

class WindowsShellOperations final : public ShellOperations {
 public:
  ShellOpenResult OpenWithShell(const Text& target) override {
    // Loaded at the first shell open: a library that cannot be had reports as the call it
    // stands for failing (COM's error, or the shell's 0, "out of resources").
    const auto coInitializeEx =
        FindSystemFunction<decltype(CoInitializeEx)>(Ole32Library(), "CoInitializeEx");
    const auto coUninitialize =
        FindSystemFunction<decltype(CoUninitialize)>(Ole32Library(), "CoUninitialize");
    const auto shellExecute =
        FindSystemFunction<decltype(ShellExecuteW)>(Shell32Library(), "ShellExecuteW");
    // Initialisation is tried only when both COM entry points were found, so a successful hr
    // always has an uninitialise to pair with. Otherwise hr carries ERROR_MOD_NOT_FOUND as an
    // HRESULT.
    const HRESULT hr =
        coInitializeEx != nullptr && coUninitialize != nullptr
            ? coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
            : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // Grants any process the right to take the foreground, so the program the shell starts can
    // show its window in front.
    AllowSetForegroundWindow(ASFW_ANY);
    const auto rc =
        shellExecute == nullptr
            ? INT_PTR{0}
            : reinterpret_cast<INT_PTR>(shellExecute(nullptr, L"open", WidePtr(target), nullptr,
                                                     nullptr, SW_SHOWNORMAL));
    // Undone whether or not the shell call succeeded; a refused initialisation (COM already
    // set up in another mode) is not undone.
    if (SUCCEEDED(hr)) coUninitialize();
    // The HRESULT bits go into the unsigned field unchanged, for the caller to report.
    return {rc, static_cast<uint32_t>(hr)};
  }
};

class WindowsUrlCheckOperations final : public UrlCheckOperations {
 public:
  // The status and reply come straight from the table that ProcessHttpCheckTable returns.
  BrokerStatus StartCheck(const Text& url, Text& reply) override {
    return ProcessHttpCheckTable().Start(url, reply);
  }
  BrokerStatus PollCheck(const Text& id, Text& reply) override {
    return ProcessHttpCheckTable().Poll(id, reply);
  }
};

}  // namespace

// The function-local statics are built once, on the first call, even when first calls race, and
// they live until the process ends. Every call returns the same bundle.
BrokerOperations& PlatformBrokerOperations() {
  static WindowsRegistryOperations registry;
  static WindowsVendorFileOperations files;
  static WindowsShellOperations shell;
  static WindowsUrlCheckOperations urlCheck;
  // Declared last, operations is built after, and destroyed before, the four objects it refers to.
  static BrokerOperations operations{registry, files, shell, urlCheck};
  return operations;
}

}  // namespace vantrel
