#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer/peer_client.h"
#include "peer/peer_commands.h"

// One broker started by vantrel-peer, and the commands run against it.
namespace vantrel::peer {

struct Options {
  std::wstring broker;
  bool json = false;
  bool log = false;
};

void Print(const std::string& text);
std::string CommandLineOf(const CommandSpec& c);
class LogPrinter;

class Session {
 public:
  explicit Session(const Options& options);
  ~Session();
  bool Start();
  // Runs one command line (already split); returns the exit code it stands for.
  int Run(const std::vector<std::string>& words);
  std::optional<BrokerReply> Ask(int32_t kind, int32_t hive, const std::u16string& a1,
                                 const std::u16string& a2, const std::u16string& a3);
  void Show(const char* command, int32_t kind, const BrokerReply& reply,
            const std::string& outFile = {});
  // Closes the connection and returns the broker's exit code.
  int Finish();
  const Options& options() const { return options_; }

 private:
  int RunRaw(const std::vector<std::string>& words);
  int RunChannel(const std::vector<std::string>& words);
  int WaitForOutcome(const std::u16string& id);
  int Error(const std::string& message);

  Options options_;
  std::wstring pipeName_;
  BrokerProcess broker_;
  Connection connection_;
  std::unique_ptr<LogPrinter> printer_;
};

}  // namespace vantrel::peer
