#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "broker/common/protocol.h"

// The subcommands of vantrel-peer that map to one broker request each.
namespace vantrel::peer {

enum class ArgKind { Hive, Key, Name, Text, Path, Number, Url, Id };

struct CommandSpec {
  const char* name;
  RequestKind kind;
  std::vector<ArgKind> args;  // in order; hive, then arg1..arg3
  const char* summary;
};

const std::vector<CommandSpec>& RequestCommands();
const CommandSpec* FindCommand(const std::string& name);
// The status's name, "Unknown" for a number no status has.
const char* BrokerStatusName(BrokerStatus status);

// "hkcu"/"hklm" or a number; false for anything else.
bool ParseHive(const std::string& text, int32_t& hive);
bool ParseInt32(const std::string& text, int32_t& value);
bool ParseUInt32(const std::string& text, uint32_t& value);

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
std::string JsonString(const std::u16string& text);

// One script line into words: blanks separate, "double quotes" group, \" and \\ escape.
bool SplitWords(const std::string& line, std::vector<std::string>& words);

}  // namespace vantrel::peer
