#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"

// The narrow seam between the request table's decisions and the platform: every call the
// table makes once a request has passed its check. Paths and keys arrive exactly as the
// request carried them.
class BrokerOperations {
 public:
  // Registry (hive 1 is the machine hive, anything else the current user's).
  virtual bool ReadStringValue(int32_t hive, const std::u16string& key,
                               const std::u16string& name, std::u16string& text) = 0;
  virtual bool ReadDwordValue(int32_t hive, const std::u16string& key,
                              const std::u16string& name, uint32_t& value) = 0;
  virtual bool ReadQwordValue(int32_t hive, const std::u16string& key,
                              const std::u16string& name, uint64_t& value) = 0;
  virtual bool WriteStringValue(int32_t hive, const std::u16string& key,
                                const std::u16string& name, const std::u16string& text) = 0;
  virtual bool WriteDwordValue(int32_t hive, const std::u16string& key,
                               const std::u16string& name, uint32_t value) = 0;
  virtual bool WriteQwordValue(int32_t hive, const std::u16string& key,
                               const std::u16string& name, uint64_t value) = 0;
  virtual bool DeleteValue(int32_t hive, const std::u16string& key,
                           const std::u16string& name) = 0;
  virtual bool DeleteKey(int32_t hive, const std::u16string& key) = 0;
  virtual bool DeleteKeyTree(int32_t hive, const std::u16string& key) = 0;
  virtual bool KeyExists(int32_t hive, const std::u16string& key) = 0;
  virtual bool EnumSubkeys(int32_t hive, const std::u16string& key,
                           std::vector<std::u16string>& names) = 0;
  virtual bool EnumValues(int32_t hive, const std::u16string& key,
                          std::vector<std::pair<std::u16string, std::u16string>>& values) = 0;
  virtual bool CopyKeyTree(int32_t hive, const std::u16string& source,
                           const std::u16string& destination) = 0;
  // Whether two key names name the same key, by the registry's own case rule.
  virtual bool SameKeyName(std::u16string_view a, std::u16string_view b) = 0;

  // The vendor file area.
  virtual std::u16string AppDataRoot() = 0;
  virtual bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes) = 0;
  virtual bool WriteFileAtomically(const std::u16string& path,
                                   const std::vector<uint8_t>& bytes) = 0;
  virtual bool FileExists(const std::u16string& path) = 0;
  // True when the file is gone afterwards (deleted, or already missing).
  virtual bool RemoveFile(const std::u16string& path) = 0;

  // Requests with procedures of their own; each checks, logs and returns its status.
  virtual BrokerStatus ShellOpen(const std::u16string& target) = 0;
  virtual BrokerStatus CopyFileIn(const std::u16string& source,
                                  const std::u16string& destination) = 0;
  virtual BrokerStatus ExportFile(const std::u16string& source,
                                  const std::u16string& destination) = 0;
  virtual BrokerStatus StartHttpCheck(const std::u16string& url, std::u16string& reply) = 0;
  virtual BrokerStatus PollHttpCheck(const std::u16string& id, std::u16string& reply) = 0;

 protected:
  ~BrokerOperations() = default;
};
