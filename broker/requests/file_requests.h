#pragma once
#include <string>

#include "broker/common/protocol.h"

// Kinds 18, 21 and 22: each checks first, logs its own refusal line and returns its status.
BrokerStatus ExecuteShellOpen(const std::u16string& target);
BrokerStatus ExecuteCopyFileIn(const std::u16string& source, const std::u16string& destination);
BrokerStatus ExecuteExportFile(const std::u16string& source, const std::u16string& destination);
