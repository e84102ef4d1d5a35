#include <windows.h>

#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/registry/registry_operations.h"
#include "broker/requests/file_requests.h"
#include "broker/requests/platform_operations.h"
#include "broker/urlcheck/http_check_service.h"

namespace {

class WindowsBrokerOperations final : public BrokerOperations {
 public:
  using Text = std::u16string;

  bool ReadStringValue(int32_t h, const Text& k, const Text& n, Text& t) override {
    return ::ReadStringValue(h, k, n, t);
  }
  bool ReadDwordValue(int32_t h, const Text& k, const Text& n, uint32_t& v) override {
    return ::ReadDwordValue(h, k, n, v);
  }
  bool ReadQwordValue(int32_t h, const Text& k, const Text& n, uint64_t& v) override {
    return ::ReadQwordValue(h, k, n, v);
  }
  bool WriteStringValue(int32_t h, const Text& k, const Text& n, const Text& t) override {
    return ::WriteStringValue(h, k, n, t);
  }
  bool WriteDwordValue(int32_t h, const Text& k, const Text& n, uint32_t v) override {
    return ::WriteDwordValue(h, k, n, v);
  }
  bool WriteQwordValue(int32_t h, const Text& k, const Text& n, uint64_t v) override {
    return ::WriteQwordValue(h, k, n, v);
  }
  bool DeleteValue(int32_t h, const Text& k, const Text& n) override {
    return ::DeleteValue(h, k, n);
  }
  bool DeleteKey(int32_t h, const Text& k) override { return ::DeleteKey(h, k); }
  bool DeleteKeyTree(int32_t h, const Text& k) override { return ::DeleteKeyTree(h, k); }
  bool KeyExists(int32_t h, const Text& k) override { return ::KeyExists(h, k); }
  bool EnumSubkeys(int32_t h, const Text& k, std::vector<Text>& names) override {
    return ::EnumSubkeys(h, k, names);
  }
  bool EnumValues(int32_t h, const Text& k, std::vector<std::pair<Text, Text>>& values) override {
    return ::EnumValues(h, k, values);
  }
  bool CopyKeyTree(int32_t h, const Text& s, const Text& d) override {
    return ::CopyKeyTree(h, s, d);
  }
  bool SameKeyName(std::u16string_view a, std::u16string_view b) override {
    return ::SameKeyName(a, b);
  }

  Text AppDataRoot() override { return RoamingAppDataFolder(); }
  bool ReadWholeFile(const Text& p, std::vector<uint8_t>& b) override {
    return ::ReadWholeFile(p, b);
  }
  bool WriteFileAtomically(const Text& p, const std::vector<uint8_t>& b) override {
    return ::WriteFileAtomically(p, b);
  }
  bool FileExists(const Text& p) override {
    return GetFileAttributesW(WidePtr(p)) != INVALID_FILE_ATTRIBUTES;  // folders count
  }
  bool RemoveFile(const Text& p) override {
    return DeleteFileW(WidePtr(p)) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }

  BrokerStatus ShellOpen(const Text& t) override { return ExecuteShellOpen(t); }
  BrokerStatus CopyFileIn(const Text& s, const Text& d) override {
    return ExecuteCopyFileIn(s, d);
  }
  BrokerStatus ExportFile(const Text& s, const Text& d) override {
    return ExecuteExportFile(s, d);
  }
  BrokerStatus StartHttpCheck(const Text& url, Text& reply) override {
    return ProcessHttpCheckTable().Start(url, reply);
  }
  BrokerStatus PollHttpCheck(const Text& id, Text& reply) override {
    return ProcessHttpCheckTable().Poll(id, reply);
  }
};

}  // namespace

BrokerOperations& PlatformBrokerOperations() {
  static WindowsBrokerOperations operations;
  return operations;
}
