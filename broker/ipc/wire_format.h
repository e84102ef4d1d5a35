#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vantrel {

static_assert(std::endian::native == std::endian::little,
              "words are copied to and from the wire as they lie in memory");

namespace wire {
inline constexpr uint32_t HeaderMagic = 0x4D4F524B;
inline constexpr uint32_t TypesEndMarker = 0x4B524F4D;
inline constexpr uint32_t TrailerMagic = 0x474E4142;
inline constexpr uint32_t ByteStringFlag = 0x40000000;
inline constexpr uint32_t WideStringFlag = 0x80000000;

inline constexpr int32_t MaxParams = 20;
inline constexpr int32_t MaxHeaderCount = 100;  // counts 21..100 are refused after the id is stored
inline constexpr int32_t MaxRecords = 21;
inline constexpr int32_t MinTotalWords = 5;
inline constexpr int32_t MaxTotalWords = 0x800000;  // 64 MiB
inline constexpr int32_t HeaderWords = 4;
inline constexpr size_t WordBytes = 8;

// The most code units one wide string can carry in a message of `paramCount` parameters
// whose other values take `otherValueWords` words, within the total limit.
constexpr size_t MaxWideStringUnits(int32_t paramCount, int32_t otherValueWords) {
  const int32_t fixedWords = HeaderWords + paramCount + 1 + otherValueWords + 1 + 1;
  return static_cast<size_t>(MaxTotalWords - fixedWords) * (WordBytes / 2);
}
}  // namespace wire

}  // namespace vantrel
