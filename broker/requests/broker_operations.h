#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/common/protocol.h"

namespace vantrel {

// What the request table needs of the platform, one narrow interface per area. The table
// makes every check and writes every refusal line itself; these only answer queries and
// carry out operations on what the table has already allowed. Paths and keys arrive exactly
// as the table hands them over.

// Registry (hive 1 is the machine hive, anything else the current user's).
class RegistryOperations {
 public:
  virtual bool ReadStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                               std::u16string& text) = 0;
  virtual bool ReadDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                              uint32_t& value) = 0;
  virtual bool ReadQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                              uint64_t& value) = 0;
  virtual bool WriteStringValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                                const std::u16string& text) = 0;
  virtual bool WriteDwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                               uint32_t value) = 0;
  virtual bool WriteQwordValue(int32_t hive, const std::u16string& key, const std::u16string& name,
                               uint64_t value) = 0;
  virtual bool DeleteValue(int32_t hive, const std::u16string& key, const std::u16string& name) = 0;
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

 protected:
  ~RegistryOperations() = default;
};

// A file open for reading that nobody can change while it stays open.
class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual uint64_t Size() const = 0;
  // The next `count` bytes, in order; false on any failure, a short read included.
  virtual bool Read(uint8_t* out, size_t count) = 0;
  // Back to the first byte.
  virtual bool Rewind() = 0;
};

// The vendor file area, the exchange folder and the file calls of copy in and export.
class VendorFileOperations {
 public:
  // The roaming application-data folder; empty when it cannot be had.
  virtual std::u16string AppDataRoot() = 0;
  // The exchange folder (local application data + "\Temp"); empty when it cannot be had.
  virtual std::u16string ExchangeFolder() = 0;
  // The path with its folder part in long form; unchanged wherever that cannot be had.
  virtual std::u16string ExpandLongDirectory(const std::u16string& path) = 0;

  // A file of at most MaxReadFileSize bytes, writers shut out; null when it cannot be opened
  // or is larger.
  virtual std::unique_ptr<FileReader> OpenForReading(const std::u16string& path) = 0;
  virtual bool WriteFileAtomically(const std::u16string& path,
                                   const std::vector<uint8_t>& bytes) = 0;
  // Whether the path can be reached at all; folders count.
  virtual bool FileExists(const std::u16string& path) = 0;
  // True when the file is gone afterwards (deleted, or already missing).
  virtual bool RemoveFile(const std::u16string& path) = 0;
  // Copies, replacing an existing destination.
  virtual bool CopyReplacing(const std::u16string& source, const std::u16string& destination) = 0;
  // Leaves the file with normal attributes; a failure goes unnoticed.
  virtual void ResetAttributes(const std::u16string& path) = 0;
  // Creates one folder; one that exists already, or any failure, goes unnoticed.
  virtual void CreateFolder(const std::u16string& path) = 0;

 protected:
  ~VendorFileOperations() = default;
};

// What one shell open reports: the shell's result (above 32 on success) and the result of
// the COM initialisation around it.
struct ShellOpenResult {
  std::intptr_t rc = 0;
  uint32_t hrCoInit = 0;
};

class ShellOperations {
 public:
  // Opens an allowed target with the shell's "open" verb, COM initialised around the call.
  virtual ShellOpenResult OpenWithShell(const std::u16string& target) = 0;

 protected:
  ~ShellOperations() = default;
};

// The process's URL checks: the bookkeeping behind kinds 23 and 24.
class UrlCheckOperations {
 public:
  // Starts a check of a URL the policy has allowed; the identifier goes into the reply.
  virtual BrokerStatus StartCheck(const std::u16string& url, std::u16string& reply) = 0;
  virtual BrokerStatus PollCheck(const std::u16string& id, std::u16string& reply) = 0;

 protected:
  ~UrlCheckOperations() = default;
};

// Everything one request may reach, area by area.
struct BrokerOperations {
  RegistryOperations& registry;
  VendorFileOperations& files;
  ShellOperations& shell;
  UrlCheckOperations& urlCheck;
};

}  // namespace vantrel
