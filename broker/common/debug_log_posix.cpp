#include "broker/common/debug_log.h"

namespace vantrel {

// The portable build has no system debug output; observers see every line.
void WritePlatformDebugOutput(std::string_view) {}

}  // namespace vantrel
