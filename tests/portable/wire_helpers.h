/*
 * Word-level helpers for building, reading and patching raw messages in tests. Each copies whole
 * 8-byte words with memcpy in host byte order.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "broker/common/protocol.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/msg_param.h"

namespace vantrel {

using Bytes = std::vector<uint8_t>;

using ipc::EncodeMessage;

inline Bytes WordsToBytes(std::initializer_list<uint64_t> words) {
  Bytes out(words.size() * 8);
  std::memcpy(out.data(), std::data(words), out.size());
  return out;
}

// The caller must keep index * 8 + 8 within bytes.size(), and PutWord has the same rule.
inline uint64_t WordAt(const Bytes& bytes, size_t index) {
  uint64_t w;
  std::memcpy(&w, bytes.data() + index * 8, 8);
  return w;
}

inline void PutWord(Bytes& bytes, size_t index, uint64_t word) {
  std::memcpy(bytes.data() + index * 8, &word, 8);
}

inline Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace vantrel
