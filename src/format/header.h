// CompressedHeader: the 12 bytes at the front of a compressed file.
//
//   offset 0  originalLength  bytes to restore, below 2^31
//   offset 4  maxOrder        0..1024, the limit on active contexts
//   offset 8  dictionarySize  0..4095, model memory in MiB as given by the user
// Each a little-endian 32-bit word. The coded stream follows and ends with 8
// flush bytes, so a valid file has at least 20 bytes. No magic, no checksum.
#ifndef KESTREL_FORMAT_HEADER_H_
#define KESTREL_FORMAT_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "format/status.h"

namespace kestrel::format {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFlushSize = 8;
inline constexpr std::size_t kMinFileSize = kHeaderSize + kFlushSize;
inline constexpr std::uint32_t kMaxOrder = 1024;
inline constexpr std::uint32_t kMaxDictionarySize = 4095;
inline constexpr std::uint32_t kMaxOriginalLength = 0x7FFFFFFFu;
inline constexpr std::uint32_t kDefaultMaxOrder = 256;
inline constexpr std::uint32_t kDefaultDictionarySize = 512;

struct CompressedHeader {
  std::uint32_t originalLength = 0;
  std::uint32_t maxOrder = kDefaultMaxOrder;
  std::uint32_t dictionarySize = kDefaultDictionarySize;
};

// Writes the 12 header bytes to out[0..12).
void writeHeader(const CompressedHeader& header, std::uint8_t* out);

// Reads and checks the header of a whole compressed file of `size` bytes.
// Returns kFileTooShort below 20 bytes, kBadHeader for a maxOrder above 1024,
// a dictionarySize above 4095 or an originalLength of 2^31 or more, else kOk.
Status readHeader(const std::uint8_t* file, std::size_t size, CompressedHeader& header);

// nodeBudget in nodes: dictionarySize MiB of 16-byte nodes, in 32-bit
// arithmetic (exact for every accepted size).
inline std::uint32_t nodeBudgetFor(std::uint32_t dictionarySize) {
  return (dictionarySize << 20) >> 4;
}

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_HEADER_H_
