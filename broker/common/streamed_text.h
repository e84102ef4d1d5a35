#pragma once
#include <cstddef>
#include <cstdint>

namespace vantrel {

// A reply text produced piece by piece while it is sent. A file read's text is four times the
// file; built whole first, it would cost a fresh multi-megabyte block per request, and fresh
// pages cost more than the sending itself.
class StreamedText {
 public:
  virtual ~StreamedText() = default;
  // The whole text's length, known before the first piece.
  virtual uint64_t Units() const = 0;
  // Writes the next `count` units of the text to `out`; false when they cannot be had.
  virtual bool Next(char16_t* out, size_t count) = 0;
};

}  // namespace vantrel
