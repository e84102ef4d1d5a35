#pragma once
#include <cstddef>
#include <cstdint>

namespace vantrel::ipc {

// A byte stream to one peer: the named pipe in the broker, an in-memory script in tests.
class Transport {
 public:
  // The bytes read stay valid until the next Read; null when the stream has ended or failed.
  virtual const uint8_t* Read(size_t& count) = 0;
  // All of the bytes, or false.
  virtual bool Write(const uint8_t* data, size_t length) = 0;

 protected:
  ~Transport() = default;
};

}  // namespace vantrel::ipc
