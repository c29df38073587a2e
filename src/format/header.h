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

// The most bytes that a compressed file of `size` bytes (20 or more) can
// restore; a header that claims more is damaged.
//
// Every restored byte codes its flag at least, and the flag's probability P
// lies within 64..16320 of 16384 (the flag table's cells never leave that
// range). On a range r, a hit leaves floor(P r / 16384) - 1 and a miss
// r - floor(P r / 16384) - 1, so either leaves at most r * 255/256; a miss's
// byte step leaves at most r too. Normalisation multiplies the range by 256
// for each stream byte, and the carry guard only lowers it. From 2^32 - 1 at
// the start, after n bytes restored with E stream bytes read beyond the 8 of
// the start:
//   2^24 <= range <= (2^32 - 1) * 256^E * (255/256)^n
// since every step ends with the range at 2^24 or more. Hence
//   n < 8 (E + 1) / log2(256/255) = 1416.79... * (E + 1),
// and a whole file has E = size - 20. The bound returned, 1417 (size - 12),
// adds a margin of seven stream bytes (9,919 restored bytes) to that.
// The most compressible data, a long run of one value, comes close: three
// million zero bytes at maxOrder 2 make a file of 2,138 bytes, 99.6% of it.
inline constexpr std::uint64_t kMaxBytesPerStreamByte = 1417;
inline std::uint64_t maxRestorableLength(std::size_t size) {
  const std::uint64_t streamBytes = size - kHeaderSize;
  // Far beyond any 32-bit length, and no overflow.
  constexpr std::uint64_t kEnough = std::uint64_t{1} << 32;
  return kMaxBytesPerStreamByte * (streamBytes < kEnough ? streamBytes : kEnough);
}

// The largest file the encoder writes for `originalLength` bytes, so that a
// reader knows where to stop (a longer file is refused unread).
//
// Each byte is at most two coding steps (the flag, and the byte on a miss),
// and one step emits at most 9 stream bytes: the step leaves a range of 1 or
// more, so normalisation's first pass emits at most 3 bytes; the carry guard
// sets the range to 255, so each further pass emits 3; and it can fire at
// most twice in a row, since after two 24-bit shifts the pending word holds
// 16 zero bits. Hence 18 bytes per byte, plus the flush.
inline constexpr std::uint64_t kMaxStreamBytesPerByte = 18;
inline std::uint64_t maxFileSize(std::uint32_t originalLength) {
  return kHeaderSize + kMaxStreamBytesPerByte * originalLength + kFlushSize;
}

// Reads and checks the header of a whole compressed file of `size` bytes.
// Returns kFileTooShort below 20 bytes; kBadHeader for a maxOrder above 1024,
// a dictionarySize above 4095 or an originalLength of 2^31 or more;
// kLengthBeyondStream for an originalLength above maxRestorableLength(size);
// kTrailingData for a file longer than maxFileSize(originalLength); else
// kOk. Nothing is sized from a header before it has passed.
Status readHeader(const std::uint8_t* file, std::size_t size, CompressedHeader& header);

// The most nodes `length` bytes can give a tree of order `maxOrder`: no
// byte adds more than two nodes per order (the walk's, and a lazy context
// built), and the root and overflow node are there from the start.
inline std::uint64_t maxNodesFor(std::uint64_t length, std::uint32_t maxOrder) {
  return length * 2 * (std::uint64_t{maxOrder} + 1) + 2;
}

// The most a restore of this header can take, in contexts visited: every
// byte may visit every order up to the header's, which is where long runs at
// a high order spend their time. What the work limits are measured in.
inline std::uint64_t restoreSteps(const CompressedHeader& header) {
  return std::uint64_t{header.originalLength} * (std::uint64_t{header.maxOrder} + 1);
}

// nodeBudget in nodes: dictionarySize MiB of 16-byte nodes, in 32-bit
// arithmetic (exact for every accepted size).
inline std::uint32_t nodeBudgetFor(std::uint32_t dictionarySize) {
  return (dictionarySize << 20) >> 4;
}

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_HEADER_H_
