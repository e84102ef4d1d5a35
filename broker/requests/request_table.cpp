#include "broker/requests/request_table.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/common/text_encodings.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/registry_policy.h"
#include "broker/policy/url_policy.h"

namespace vantrel {

namespace {

using S = BrokerStatus;
using K = RequestKind;

// prefix is empty, or names the operation with a trailing space ("file copy ").
void LogRefusal(AccessDecision decision, const char* prefix = "") {
  DebugLog(std::string("[VantrelBroker] ") + prefix + AccessDecisionName(decision) + "\n");
}

bool IsRegistryWrite(int32_t kind) {
  switch (static_cast<K>(kind)) {
    case K::SetString: case K::SetDword: case K::RemoveValue: case K::RemoveKey:
    case K::RemoveTree: case K::SetQword:
      return true;
    default:
      return false;
  }
}

S OkOr(bool ok, S failure) { return ok ? S::Success : failure; }

std::vector<std::u16string_view> KeyComponents(std::u16string_view normalized) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  while (start <= normalized.size()) {
    const size_t end = std::min(normalized.find(u'\\', start), normalized.size());
    parts.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Component by component with the registry's own case rule, which folds every letter and
// not only the ASCII ones: Vantrel\ä\x lies below Vantrel\Ä.
bool IsStrictlyBelow(const std::u16string& key, const std::u16string& ancestor,
                     RegistryOperations& registry) {
  const std::u16string k = NormalizeKeyPath(key);
  const std::u16string a = NormalizeKeyPath(ancestor);
  const auto keyParts = KeyComponents(k);
  const auto ancestorParts = KeyComponents(a);
  if (keyParts.size() <= ancestorParts.size()) return false;
  for (size_t i = 0; i < ancestorParts.size(); ++i) {
    if (!registry.SameKeyName(keyParts[i], ancestorParts[i])) return false;
  }
  return true;
}

S CopyTree(int32_t hive, const std::u16string& source, const std::u16string& destination,
           RegistryOperations& registry) {
  // Both checks are made before either is looked at.
  const AccessDecision sourceDecision = CheckRegistryKey(hive, source, false);
  const AccessDecision destinationDecision = CheckRegistryKey(hive, destination, true);
  if (sourceDecision != AccessDecision::Allow || destinationDecision != AccessDecision::Allow) {
    DebugLog("[VantrelBroker] copy tree denied\n");
    return S::Denied;
  }
  // A copy into the source's own subtree would keep copying what it has just copied; it is
  // answered as a failed copy without touching the registry. A copy onto the key itself
  // only rewrites what is there.
  if (IsStrictlyBelow(destination, source, registry)) return S::NotFound;
  return OkOr(registry.CopyKeyTree(hive, source, destination), S::NotFound);
}

// The reply text of a file read: the file's bytes in hex, read while the text is sent.
class HexOfFile final : public StreamedText {
 public:
  explicit HexOfFile(std::unique_ptr<FileReader> file) : file_(std::move(file)) {}

  // Reads the whole file once, keeping nothing, and goes back to its start.
  bool ReadsThroughout() {
    for (uint64_t left = file_->Size(); left != 0;) {
      const size_t bytes = static_cast<size_t>(std::min<uint64_t>(left, PieceBytes));
      if (!ReadPiece(bytes)) return false;
      left -= bytes;
    }
    return file_->Rewind();
  }

  uint64_t Units() const override { return file_->Size() * 2; }

  bool Next(char16_t* out, size_t count) override {
    if (count % 2 != 0) return false;  // every piece holds whole bytes
    while (count != 0) {
      const size_t bytes = std::min(count / 2, PieceBytes);
      if (!ReadPiece(bytes)) return false;
      EncodeHexInto(piece_.data(), bytes, out);
      out += 2 * bytes;
      count -= 2 * bytes;
    }
    return true;
  }

 private:
  static constexpr size_t PieceBytes = 64u << 10;

  bool ReadPiece(size_t bytes) {
    if (piece_.size() < bytes) piece_.resize(bytes);
    return file_->Read(piece_.data(), bytes);
  }

  std::unique_ptr<FileReader> file_;
  std::vector<uint8_t> piece_;
};

S ReadAppFile(const std::u16string& path, std::u16string& reply, VendorFileOperations& files,
              std::unique_ptr<StreamedText>* streamed) {
  std::unique_ptr<FileReader> file = files.OpenForReading(path);
  if (!file) return S::NotFound;
  auto text = std::make_unique<HexOfFile>(std::move(file));
  // The text is sent while it is read, after the status. A file that cannot be read (a range
  // locked by another program, a failing disk) is found here, while it can still be answered
  // as not found; writers stay shut out until the text has gone.
  if (!text->ReadsThroughout()) return S::NotFound;
  if (streamed != nullptr) {
    *streamed = std::move(text);
    return S::Success;
  }
  reply.resize(static_cast<size_t>(text->Units()));
  return text->Next(reply.data(), reply.size()) ? S::Success : S::NotFound;
}

S RunAppFileKind(K kind, const std::u16string& path, const std::u16string& hexText,
                 std::u16string& reply, VendorFileOperations& files,
                 std::unique_ptr<StreamedText>* streamed) {
  switch (kind) {
    case K::ReadAppFile: return ReadAppFile(path, reply, files, streamed);
    case K::WriteAppFile: {
      std::vector<uint8_t> bytes;
      if (!DecodeHex(hexText, bytes)) return S::BadRequest;
      return OkOr(files.WriteFileAtomically(path, bytes), S::Failed);
    }
    case K::HasAppFile:
      return OkOr(files.FileExists(path), S::NotFound);
    default:
      return OkOr(files.RemoveFile(path), S::Failed);
  }
}

S RunRegistryKind(int32_t kind, int32_t hive, const std::u16string& key,
                  const std::u16string& name, const std::u16string& text, std::u16string& reply,
                  RegistryOperations& registry) {
  switch (static_cast<K>(kind)) {
    case K::RemoveKey: return OkOr(registry.DeleteKey(hive, key), S::Failed);
    case K::RemoveTree: return OkOr(registry.DeleteKeyTree(hive, key), S::Failed);
    case K::HasKey: return OkOr(registry.KeyExists(hive, key), S::NotFound);
    case K::ListSubkeys: {
      std::vector<std::u16string> names;
      if (!registry.EnumSubkeys(hive, key, names)) return S::NotFound;
      reply = EncodeList(names);
      return S::Success;
    }
    case K::ListValues: {
      std::vector<std::pair<std::u16string, std::u16string>> values;
      if (!registry.EnumValues(hive, key, values)) return S::NotFound;
      std::vector<std::u16string> flat;
      flat.reserve(values.size() * 2);
      for (auto& [valueName, valueText] : values) {
        flat.push_back(std::move(valueName));
        flat.push_back(std::move(valueText));
      }
      reply = EncodeList(flat);
      return S::Success;
    }
    case K::GetString: case K::SetString: case K::GetDword: case K::SetDword:
    case K::RemoveValue: case K::GetQword: case K::SetQword:
      break;
    default:
      return S::BadRequest;  // 19 and every kind outside 1..24: checked, but no operation
  }
  // A refused key wins over a bad value name: this test comes after the key check.
  if (!IsValidValueName(name)) return S::BadRequest;
  switch (static_cast<K>(kind)) {
    case K::GetString: {
      std::u16string value;
      if (!registry.ReadStringValue(hive, key, name, value)) return S::NotFound;
      reply = std::move(value);
      return S::Success;
    }
    case K::SetString: return OkOr(registry.WriteStringValue(hive, key, name, text), S::Failed);
    case K::GetDword: {
      uint32_t value = 0;
      if (!registry.ReadDwordValue(hive, key, name, value)) return S::NotFound;
      reply = FormatUnsigned32(value);
      return S::Success;
    }
    case K::SetDword:
      return OkOr(registry.WriteDwordValue(hive, key, name, ParseDwordText(text)), S::Failed);
    case K::RemoveValue: return OkOr(registry.DeleteValue(hive, key, name), S::Failed);
    case K::GetQword: {
      uint64_t value = 0;
      if (!registry.ReadQwordValue(hive, key, name, value)) return S::NotFound;
      reply = FormatUnsigned64(value);
      return S::Success;
    }
    default:
      return OkOr(registry.WriteQwordValue(hive, key, name, ParseQwordText(text)), S::Failed);
  }
}

// Copy in and export judge the path in the exchange folder in its long form, but ask for
// that form only where the check could allow the path; anything else, a network or device
// path above all, is judged as received.
std::u16string ExpandForCheck(const std::u16string& path, const std::u16string& root,
                              VendorFileOperations& files) {
  return MayExpandBeforeCheck(path, root) ? files.ExpandLongDirectory(path) : path;
}

S CopyIn(const std::u16string& source, const std::u16string& destination,
         VendorFileOperations& files) {
  const std::u16string root = files.ExchangeFolder();
  const std::u16string expanded = ExpandForCheck(destination, root, files);
  const AccessDecision decision = CheckCopyIn(source, expanded, root);
  if (decision != AccessDecision::Allow) {
    LogRefusal(decision, "file copy ");
    return S::Denied;
  }
  if (!files.FileExists(source)) return S::NotFound;
  if (!files.CopyReplacing(source, expanded)) return S::Failed;
  // A read-only source must not leave a copy that the next copy in cannot replace.
  files.ResetAttributes(expanded);
  return S::Success;
}

// C:\a\b\c\report.ext creates C:\a, C:\a\b, C:\a\b\c; the drive part never.
void CreateDestinationFolders(const std::u16string& destination, VendorFileOperations& files) {
  const size_t last = destination.rfind(u'\\');
  if (last == std::u16string::npos || last <= 2) return;
  const std::u16string folder = destination.substr(0, last);
  for (size_t i = 3; i < folder.size(); ++i) {
    if (folder[i] == u'\\') files.CreateFolder(folder.substr(0, i));
  }
  files.CreateFolder(folder);
}

S Export(const std::u16string& source, const std::u16string& destination,
         VendorFileOperations& files) {
  const std::u16string root = files.ExchangeFolder();
  const std::u16string expanded = ExpandForCheck(source, root, files);
  const AccessDecision decision = CheckExport(expanded, destination, root);
  if (decision != AccessDecision::Allow) {
    LogRefusal(decision, "file export ");
    return S::Denied;
  }
  if (!files.FileExists(expanded)) return S::NotFound;
  CreateDestinationFolders(destination, files);
  return OkOr(files.CopyReplacing(expanded, destination), S::Failed);
}

S ShellOpen(const std::u16string& target, ShellOperations& shell) {
  const AccessDecision decision = CheckShellOpenTarget(target);
  if (decision != AccessDecision::Allow) {
    LogRefusal(decision, "shell open ");
    return S::Denied;  // COM and the shell are not touched
  }
  const ShellOpenResult result = shell.OpenWithShell(target);
  if (result.rc > 32) return S::Success;
  char line[160];
  std::snprintf(line, sizeof line, "[VantrelBroker] ShellExecuteW failed: rc=%d hrCoInit=0x%08lX\n",
                static_cast<int>(result.rc), static_cast<unsigned long>(result.hrCoInit));
  DebugLog(line);
  return S::Failed;
}

S StartUrlCheck(const std::u16string& url, std::u16string& reply, UrlCheckOperations& checks) {
  const AccessDecision decision = CheckHttpUrl(url);
  if (decision != AccessDecision::Allow) {
    LogRefusal(decision, "http check ");
    return S::Denied;  // no check table is touched
  }
  return checks.StartCheck(url, reply);
}

}  // namespace

BrokerStatus ExecuteBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                                  const std::u16string& arg2, const std::u16string& arg3,
                                  std::u16string& reply, BrokerOperations& ops,
                                  std::unique_ptr<StreamedText>* streamed) {
  reply.clear();
  if (streamed != nullptr) streamed->reset();
  switch (static_cast<K>(kind)) {
    case K::Ping:
      reply = u"pong";
      return S::Success;
    case K::ShellOpen: return ShellOpen(arg1, ops.shell);
    case K::UrlCheckStart: return StartUrlCheck(arg1, reply, ops.urlCheck);
    case K::UrlCheckPoll: return ops.urlCheck.PollCheck(arg1, reply);
    case K::CopyFileIn: return CopyIn(arg1, arg2, ops.files);
    case K::ExportFile: return Export(arg1, arg2, ops.files);
    case K::CopyTree: return CopyTree(hive, arg1, arg2, ops.registry);
    case K::ReadAppFile: case K::WriteAppFile: case K::HasAppFile: case K::RemoveAppFile: {
      // Asked afresh each time: the folder may move while the broker runs.
      const std::u16string root = ops.files.AppDataRoot();
      const AccessDecision decision = static_cast<K>(kind) == K::WriteAppFile
                                          ? CheckAppDataWrite(arg1, root)
                                          : CheckAppDataPath(arg1, root);
      if (decision != AccessDecision::Allow) {
        LogRefusal(decision);
        return S::Denied;
      }
      return RunAppFileKind(static_cast<K>(kind), arg1, arg3, reply, ops.files, streamed);
    }
    default: {
      const AccessDecision decision = CheckRegistryKey(hive, arg1, IsRegistryWrite(kind));
      if (decision != AccessDecision::Allow) {
        LogRefusal(decision);
        return S::Denied;
      }
      return RunRegistryKind(kind, hive, arg1, arg2, arg3, reply, ops.registry);
    }
  }
}

void HandleBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                         const std::u16string& arg2, const std::u16string& arg3, int32_t& status,
                         std::u16string& reply, BrokerOperations& ops,
                         std::unique_ptr<StreamedText>* streamed) {
  try {
    status = static_cast<int32_t>(
        ExecuteBrokerRequest(kind, hive, arg1, arg2, arg3, reply, ops, streamed));
    // Only a successful request carries data back.
    if (status != 0) {
      reply.clear();
      if (streamed != nullptr) streamed->reset();
    }
  } catch (...) {
    DebugLog("[VantrelBroker] request threw; reported as failed\n");
    reply.clear();
    if (streamed != nullptr) streamed->reset();
    status = static_cast<int32_t>(S::Failed);
  }
}

}  // namespace vantrel
