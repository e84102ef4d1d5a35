#include "broker/requests/request_table.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "broker/common/debug_log.h"
#include "broker/policy/file_policy.h"
#include "broker/policy/registry_policy.h"
#include "broker/common/text_encodings.h"

namespace {

using S = BrokerStatus;
using K = RequestKind;

void LogRefusal(AccessDecision decision) {
  DebugLog(std::string("[VantrelBroker] ") + AccessDecisionName(decision) + "\n");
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
                     BrokerOperations& ops) {
  const std::u16string k = NormalizeKeyPath(key);
  const std::u16string a = NormalizeKeyPath(ancestor);
  const auto keyParts = KeyComponents(k);
  const auto ancestorParts = KeyComponents(a);
  if (keyParts.size() <= ancestorParts.size()) return false;
  for (size_t i = 0; i < ancestorParts.size(); ++i) {
    if (!ops.SameKeyName(keyParts[i], ancestorParts[i])) return false;
  }
  return true;
}

S CopyTree(int32_t hive, const std::u16string& source, const std::u16string& destination,
           BrokerOperations& ops) {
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
  if (IsStrictlyBelow(destination, source, ops)) return S::NotFound;
  return OkOr(ops.CopyKeyTree(hive, source, destination), S::NotFound);
}

S RunAppFileKind(K kind, const std::u16string& path, const std::u16string& hexText,
                 std::u16string& reply, BrokerOperations& ops) {
  switch (kind) {
    case K::ReadAppFile: {
      std::vector<uint8_t> bytes;
      if (!ops.ReadWholeFile(path, bytes)) return S::NotFound;
      EncodeHex(bytes, reply);  // into the reply's own storage
      return S::Success;
    }
    case K::WriteAppFile: {
      std::vector<uint8_t> bytes;
      if (!DecodeHex(hexText, bytes)) return S::BadRequest;
      return OkOr(ops.WriteFileAtomically(path, bytes), S::Failed);
    }
    case K::HasAppFile:
      return OkOr(ops.FileExists(path), S::NotFound);
    default:
      return OkOr(ops.RemoveFile(path), S::Failed);
  }
}

S RunRegistryKind(int32_t kind, int32_t hive, const std::u16string& key,
                  const std::u16string& name, const std::u16string& text, std::u16string& reply,
                  BrokerOperations& ops) {
  switch (static_cast<K>(kind)) {
    case K::RemoveKey: return OkOr(ops.DeleteKey(hive, key), S::Failed);
    case K::RemoveTree: return OkOr(ops.DeleteKeyTree(hive, key), S::Failed);
    case K::HasKey: return OkOr(ops.KeyExists(hive, key), S::NotFound);
    case K::ListSubkeys: {
      std::vector<std::u16string> names;
      if (!ops.EnumSubkeys(hive, key, names)) return S::NotFound;
      reply = EncodeList(names);
      return S::Success;
    }
    case K::ListValues: {
      std::vector<std::pair<std::u16string, std::u16string>> values;
      if (!ops.EnumValues(hive, key, values)) return S::NotFound;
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
      if (!ops.ReadStringValue(hive, key, name, value)) return S::NotFound;
      reply = std::move(value);
      return S::Success;
    }
    case K::SetString: return OkOr(ops.WriteStringValue(hive, key, name, text), S::Failed);
    case K::GetDword: {
      uint32_t value = 0;
      if (!ops.ReadDwordValue(hive, key, name, value)) return S::NotFound;
      reply = FormatUnsigned32(value);
      return S::Success;
    }
    case K::SetDword:
      return OkOr(ops.WriteDwordValue(hive, key, name, ParseDwordText(text)), S::Failed);
    case K::RemoveValue: return OkOr(ops.DeleteValue(hive, key, name), S::Failed);
    case K::GetQword: {
      uint64_t value = 0;
      if (!ops.ReadQwordValue(hive, key, name, value)) return S::NotFound;
      reply = FormatUnsigned64(value);
      return S::Success;
    }
    default:
      return OkOr(ops.WriteQwordValue(hive, key, name, ParseQwordText(text)), S::Failed);
  }
}

}  // namespace

BrokerStatus ExecuteBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                                  const std::u16string& arg2, const std::u16string& arg3,
                                  std::u16string& reply, BrokerOperations& ops) {
  reply.clear();
  switch (static_cast<K>(kind)) {
    case K::Ping:
      reply = u"pong";
      return S::Success;
    case K::ShellOpen: return ops.ShellOpen(arg1);
    case K::UrlCheckStart: return ops.StartHttpCheck(arg1, reply);
    case K::UrlCheckPoll: return ops.PollHttpCheck(arg1, reply);
    case K::CopyFileIn: return ops.CopyFileIn(arg1, arg2);
    case K::ExportFile: return ops.ExportFile(arg1, arg2);
    case K::CopyTree: return CopyTree(hive, arg1, arg2, ops);
    case K::ReadAppFile: case K::WriteAppFile: case K::HasAppFile: case K::RemoveAppFile: {
      // Asked afresh each time: the folder may move while the broker runs.
      const std::u16string root = ops.AppDataRoot();
      const AccessDecision decision = static_cast<K>(kind) == K::WriteAppFile
                                          ? CheckAppDataWrite(arg1, root)
                                          : CheckAppDataPath(arg1, root);
      if (decision != AccessDecision::Allow) {
        LogRefusal(decision);
        return S::Denied;
      }
      return RunAppFileKind(static_cast<K>(kind), arg1, arg3, reply, ops);
    }
    default: {
      const AccessDecision decision = CheckRegistryKey(hive, arg1, IsRegistryWrite(kind));
      if (decision != AccessDecision::Allow) {
        LogRefusal(decision);
        return S::Denied;
      }
      return RunRegistryKind(kind, hive, arg1, arg2, arg3, reply, ops);
    }
  }
}

void HandleBrokerRequest(int32_t kind, int32_t hive, const std::u16string& arg1,
                         const std::u16string& arg2, const std::u16string& arg3, int32_t& status,
                         std::u16string& reply, BrokerOperations& ops) {
  try {
    status = static_cast<int32_t>(ExecuteBrokerRequest(kind, hive, arg1, arg2, arg3, reply, ops));
    // Only a successful request carries data back.
    if (status != 0) reply.clear();
  } catch (...) {
    DebugLog("[VantrelBroker] request threw; reported as failed\n");
    reply.clear();
    status = static_cast<int32_t>(S::Failed);
  }
}
