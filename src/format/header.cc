// CompressedHeader: the one writer and the one reader.
#include "format/header.h"

#include "format/byte_order.h"

namespace kestrel::format {

// Converts between CompressedHeader and three little-endian words at offsets 0, 4 and 8, and on
// reading refuses settings out of range and sizes that can't match the claimed length.
void writeHeader(const CompressedHeader& header, std::uint8_t* out) {
  writeLE32(out, header.originalLength);
  writeLE32(out + 4, header.maxOrder);
  writeLE32(out + 8, header.dictionarySize);
}

Status readHeader(const std::uint8_t* file, std::size_t size, CompressedHeader& header) {
  // Comes first because maxRestorableLength subtracts 12 from size.
  if (size < kMinFileSize) return Status::kFileTooShort;
  header.originalLength = readLE32(file);
  header.maxOrder = readLE32(file + 4);
  header.dictionarySize = readLE32(file + 8);
  if (header.originalLength > kMaxOriginalLength || header.maxOrder > kMaxOrder ||
      header.dictionarySize > kMaxDictionarySize) {
    return Status::kBadHeader;
  }
  // A 20-byte file may claim at most 1417 * 8 = 11336 bytes.
  if (header.originalLength > maxRestorableLength(size)) return Status::kLengthBeyondStream;
  if (size > maxFileSize(header.originalLength)) return Status::kTrailingData;
  return Status::kOk;
}

}  // namespace kestrel::format
