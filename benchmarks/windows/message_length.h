#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "broker/ipc/wire_format.h"

namespace vantrel::bench {

// Bytes a peer must read before it knows how long a message is: the header's four words.
inline constexpr size_t HeaderBytes = wire::HeaderWords * wire::WordBytes;

// The whole length of the message whose header starts at `header` (HeaderBytes long), read
// from its total-words field; 0 for a header that is not one. The payload is never looked at,
// so a reader knows where a reply ends without decoding it.
inline size_t MessageBytes(const uint8_t* header) {
  uint64_t words[wire::HeaderWords];
  std::memcpy(words, header, sizeof words);
  const auto total = static_cast<int32_t>(static_cast<uint32_t>(words[3]));
  if (static_cast<uint32_t>(words[0]) != wire::HeaderMagic || total < wire::MinTotalWords ||
      total > wire::MaxTotalWords) {
    return 0;
  }
  return static_cast<size_t>(total) * wire::WordBytes;
}

}  // namespace vantrel::bench
