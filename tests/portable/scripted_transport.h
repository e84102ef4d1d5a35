#pragma once
#include <deque>

#include "broker/ipc/channel.h"
#include "tests/portable/wire_helpers.h"

namespace vantrel {

// An in-memory transport that hands out scripted chunks, one per Read, then fails like a
// closed pipe; writes are recorded.
struct ScriptedTransport final : ipc::Transport {
  std::deque<Bytes> chunks;
  Bytes current;
  Bytes written;
  bool failWrites = false;
  int reads = 0;

  const uint8_t* Read(size_t& count) override {
    if (chunks.empty()) {
      count = 0;
      return nullptr;
    }
    current = std::move(chunks.front());
    chunks.pop_front();
    ++reads;
    count = current.size();
    return current.data();
  }
  bool Write(const uint8_t* data, size_t length) override {
    if (failWrites) return false;
    written.insert(written.end(), data, data + length);
    return true;
  }
  // Splits the bytes into chunks of the given sizes (the rest in one last chunk).
  void Script(const Bytes& bytes, std::initializer_list<size_t> sizes = {}) {
    size_t at = 0;
    for (size_t size : sizes) {
      chunks.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
      at += size;
    }
    if (at < bytes.size()) chunks.emplace_back(bytes.begin() + at, bytes.end());
  }
};

}  // namespace vantrel
