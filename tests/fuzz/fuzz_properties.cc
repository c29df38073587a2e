// The fuzz properties: arbitrary files through the decoder, arbitrary data
// through a full round trip.
#include "fuzz/fuzz_properties.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "format/byte_order.h"
#include "format/codec.h"
#include "format/header.h"
#include "library/float_mode.h"
#include "model/arithmetic.h"

namespace kestrel::fuzz {

namespace {

using format::CodecLimits;
using format::CompressedHeader;
using format::Status;

const char* nameOf(Status status) {
  switch (status) {
    case Status::kOk: return "kOk";
    case Status::kInputTooLarge: return "kInputTooLarge";
    case Status::kFileTooShort: return "kFileTooShort";
    case Status::kBadHeader: return "kBadHeader";
    case Status::kLengthBeyondStream: return "kLengthBeyondStream";
    case Status::kLengthOverLimit: return "kLengthOverLimit";
    case Status::kDataEndsEarly: return "kDataEndsEarly";
    case Status::kDamagedData: return "kDamagedData";
    case Status::kTrailingData: return "kTrailingData";
    case Status::kOutOfMemory: return "kOutOfMemory";
  }
  return "an undeclared status";
}

// The decoder gets a heap copy of exactly the file's size, so that reading
// one byte past the end is an overflow the address sanitizer reports.
struct ExactCopy {
  ExactCopy(const std::uint8_t* data, std::size_t size)
      : bytes(new std::uint8_t[size == 0 ? 1 : size]), size(size) {
    if (size != 0) std::memcpy(bytes.get(), data, size);
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

template <class Variant>
std::string decodeOnce(const std::uint8_t* file, std::size_t size, FuzzCodecs& codecs) {
  format::Codec<Variant>& codec = codecs.of<Variant>();
  const ExactCopy copy(file, size);
  // The limits follow the header's settings when there are some to read.
  const CodecLimits limits = decodeLimits(size >= 8 ? format::readLE32(file + 4) : 0,
                                          size >= 12 ? format::readLE32(file + 8) : 0);
  const std::uint32_t cap = limits.maxOriginalLength;
  format::ByteBuffer out;
  CompressedHeader header;
  const Status status = codec.decompress(copy.bytes.get(), copy.size, out, header, nullptr, limits);
  const std::string where = std::string(Variant::kName) + " decoder: ";
  // A length over the cap is refused unread, by the header's checks or as
  // over the limit. (The codec's comparisons are not traced for the fuzzer;
  // this one hands it the cap as a length to try.)
  if (size >= format::kMinFileSize && format::readLE32(file) > cap &&
      status != Status::kLengthOverLimit && status != Status::kBadHeader &&
      status != Status::kLengthBeyondStream && status != Status::kTrailingData) {
    return where + "a length over the cap gave " + nameOf(status);
  }
  switch (status) {
    case Status::kFileTooShort:
    case Status::kBadHeader:
    case Status::kLengthBeyondStream:
    case Status::kLengthOverLimit:
    case Status::kDataEndsEarly:
    case Status::kDamagedData:
    case Status::kTrailingData:
    case Status::kOutOfMemory: return {};
    case Status::kOk: break;
    default: return where + "returned " + nameOf(status);
  }
  if (size < format::kMinFileSize) return where + "accepted a file shorter than 20 bytes";
  if (header.originalLength != format::readLE32(file) ||
      header.maxOrder != format::readLE32(file + 4) ||
      header.dictionarySize != format::readLE32(file + 8)) {
    return where + "reported a header other than the file's";
  }
  if (header.originalLength > cap || header.maxOrder > format::kMaxOrder ||
      header.dictionarySize > format::kMaxDictionarySize) {
    return where + "accepted a header outside its limits";
  }
  if (out.size != header.originalLength || (out.size != 0 && out.data == nullptr)) {
    return where + "restored " + std::to_string(out.size) + " bytes for a length of " +
           std::to_string(header.originalLength);
  }
  // The decoder checks the stream's opening, that it is consumed exactly and
  // that the coder ends on the flushed low: what it accepts must be the very
  // file the encoder writes for the restored data.
  std::vector<std::uint8_t> again;
  const Status packed = codec.compress(out.data.get(), out.size, header, again, nullptr, limits);
  if (packed != Status::kOk)
    return where + "the restored data does not compress again: " + nameOf(packed);
  if (again.size() != size || std::memcmp(again.data(), file, size) != 0) {
    return where + "accepted a file the encoder would not write for the restored data";
  }
  return {};
}

// Settings from the first four bytes of a round-trip input:
//   bytes 0-1  maxOrder, little-endian, modulo 1025
//   byte 2     bit 0: dictionarySize 1 (else 0); bit 1: repeat the data;
//              bit 2: also try the file one byte short and one byte long;
//              bit 3: also run with a single node block; bit 4: the variant
//              of those extra runs is double (else extended); bit 5: long
//              data, cut at maxFuzzLength rather than quickFuzzLength
//   byte 3     with bit 1, the number of copies minus one
// Missing bytes count as 0. The data is the rest, repeated as asked and cut
// at the cap, so a short input can still fill the node budget.
struct RoundTripCase {
  CompressedHeader settings;
  bool edgeChecks = false;
  bool starved = false;
  bool extraInDouble = false;
  std::vector<std::uint8_t> data;
};

RoundTripCase parseCase(const std::uint8_t* input, std::size_t size) {
  std::uint8_t head[4] = {0, 0, 0, 0};
  if (size != 0) std::memcpy(head, input, std::min<std::size_t>(size, 4));
  RoundTripCase c;
  c.settings.maxOrder = (head[0] | (std::uint32_t{head[1]} << 8)) % (format::kMaxOrder + 1);
  c.settings.dictionarySize = head[2] & 1u;
  c.edgeChecks = (head[2] & 4u) != 0;
  c.starved = (head[2] & 8u) != 0;
  c.extraInDouble = (head[2] & 16u) != 0;
  const std::uint8_t* payload = input + std::min<std::size_t>(size, 4);
  const std::size_t payloadSize = size > 4 ? size - 4 : 0;
  const std::size_t copies = (head[2] & 2u) != 0 ? std::size_t{head[3]} + 1 : 1;
  const std::uint32_t cap = (head[2] & 32u) != 0 ? maxFuzzLength(c.settings.maxOrder)
                                                 : quickFuzzLength(c.settings.maxOrder);
  const std::size_t length = std::min<std::size_t>(payloadSize * copies, cap);
  c.data.resize(length);
  for (std::size_t i = 0; i < length; ++i) c.data[i] = payload[i % payloadSize];
  return c;
}

// Round trips run without a length cap of their own: the data is already cut.
constexpr CodecLimits kLimits{format::kMaxOriginalLength, kFuzzBlockLimit};

template <class Variant>
std::string roundTripOnce(const RoundTripCase& c, std::vector<std::uint8_t>& file,
                          format::Codec<Variant>& codec) {
  const std::string where = std::string(Variant::kName) + " round trip: ";
  const Status packed =
      codec.compress(c.data.data(), c.data.size(), c.settings, file, nullptr, kLimits);
  if (packed != Status::kOk) return where + "compress returned " + nameOf(packed);
  if (file.size() < format::kMinFileSize) return where + "file shorter than 20 bytes";
  CompressedHeader expected = c.settings;
  expected.originalLength = static_cast<std::uint32_t>(c.data.size());
  std::uint8_t header[format::kHeaderSize];
  format::writeHeader(expected, header);
  if (std::memcmp(header, file.data(), format::kHeaderSize) != 0)
    return where + "header differs from the settings";

  const ExactCopy copy(file.data(), file.size());
  format::ByteBuffer out;
  CompressedHeader read;
  const Status restored =
      codec.decompress(copy.bytes.get(), copy.size, out, read, nullptr, kLimits);
  if (restored != Status::kOk) return where + "decompress returned " + nameOf(restored);
  if (out.size != c.data.size() ||
      (out.size != 0 && std::memcmp(out.data.get(), c.data.data(), out.size) != 0)) {
    return where + "restored data differs";
  }
  return {};
}

// A file cut by one byte must be refused; one byte more must be refused as
// trailing data, since a sound stream is consumed to its last byte.
template <class Variant>
std::string edgeChecks(const std::vector<std::uint8_t>& file, format::Codec<Variant>& codec) {
  const std::string where = std::string(Variant::kName) + " stream edges: ";
  format::ByteBuffer out;
  CompressedHeader read;
  {
    const ExactCopy shorter(file.data(), file.size() - 1);
    const Status s =
        codec.decompress(shorter.bytes.get(), shorter.size, out, read, nullptr, kLimits);
    const bool expected = shorter.size < format::kMinFileSize
                              ? s == Status::kFileTooShort
                              : s == Status::kDataEndsEarly || s == Status::kDamagedData;
    if (!expected) return where + "file one byte short gave " + nameOf(s);
  }
  {
    std::vector<std::uint8_t> longer = file;
    longer.push_back(0);
    const ExactCopy copy(longer.data(), longer.size());
    const Status s = codec.decompress(copy.bytes.get(), copy.size, out, read, nullptr, kLimits);
    if (s != Status::kTrailingData) return where + "file one byte long gave " + nameOf(s);
  }
  return {};
}

// With one node block the encoder may run out of memory; the decoder, given
// the file a roomier encoder wrote, must run out at the same point or, when
// the encoder didn't, restore the data, and a file written within one block
// must be the same file.
template <class Variant>
std::string starvedChecks(const RoundTripCase& c, const std::vector<std::uint8_t>& file,
                          format::Codec<Variant>& codec) {
  const std::string where = std::string(Variant::kName) + " one node block: ";
  constexpr CodecLimits kStarved{format::kMaxOriginalLength, 1};
  std::vector<std::uint8_t> starvedFile;
  const Status packed =
      codec.compress(c.data.data(), c.data.size(), c.settings, starvedFile, nullptr, kStarved);
  if (packed != Status::kOk && packed != Status::kOutOfMemory)
    return where + "compress returned " + nameOf(packed);
  if (packed == Status::kOk && starvedFile != file) return where + "memory limit changed the file";

  const ExactCopy copy(file.data(), file.size());
  format::ByteBuffer out;
  CompressedHeader read;
  const Status restored =
      codec.decompress(copy.bytes.get(), copy.size, out, read, nullptr, kStarved);
  if (restored != packed) {
    return where + "compress returned " + nameOf(packed) + " but decompress " + nameOf(restored);
  }
  if (restored == Status::kOk &&
      (out.size != c.data.size() ||
       (out.size != 0 && std::memcmp(out.data.get(), c.data.data(), out.size) != 0))) {
    return where + "restored data differs";
  }
  return {};
}

// The bound on the visits of `length` bytes at maxOrder (at most 1024).
std::uint64_t modelVisits(std::uint32_t length, std::uint32_t maxOrder) {
  // The active contexts grow by at most one a byte, up to maxOrder.
  const std::uint64_t n = length;
  const std::uint64_t ramp = std::min<std::uint64_t>(n, maxOrder);
  const std::uint64_t contexts = ramp * (ramp + 1) / 2 + (n - ramp) * maxOrder;
  return 256 * n + kVisitsPerContext * contexts;
}

// The longest data whose modelVisits stays within `visits`, up to kMaxFuzzLength.
std::uint32_t lengthForVisits(std::uint64_t visits, std::uint32_t maxOrder) {
  std::uint32_t low = 0;
  std::uint32_t high = kMaxFuzzLength;
  while (low < high) {
    const std::uint32_t mid = (low + high + 1) / 2;
    if (modelVisits(mid, maxOrder) <= visits) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

std::uint32_t maxFuzzLength(std::uint32_t maxOrder) {
  const std::uint32_t order = std::min(maxOrder, format::kMaxOrder);
  return std::max(lengthForVisits(kFuzzModelVisits, order), order + kClampMargin);
}

std::uint32_t quickFuzzLength(std::uint32_t maxOrder) {
  return lengthForVisits(kQuickModelVisits, std::min(maxOrder, format::kMaxOrder));
}

format::CodecLimits decodeLimits(std::uint32_t maxOrder, std::uint32_t dictionarySize) {
  return {maxFuzzLength(maxOrder), dictionarySize <= 1 ? kFuzzBlockLimit : 1};
}

std::string checkDecoding(const std::uint8_t* file, std::size_t size, FuzzCodecs& codecs) {
  std::string failure = decodeOnce<model::ExtendedPrecision>(file, size, codecs);
  if (failure.empty()) failure = decodeOnce<model::DoublePrecision>(file, size, codecs);
  return failure;
}

std::string checkDecoding(const std::uint8_t* file, std::size_t size) {
  FuzzCodecs codecs;
  return checkDecoding(file, size, codecs);
}

std::string checkRoundTrip(const std::uint8_t* input, std::size_t size, FuzzCodecs& codecs) {
  const RoundTripCase c = parseCase(input, size);
  std::vector<std::uint8_t> extendedFile;
  std::vector<std::uint8_t> doubleFile;
  std::string failure = roundTripOnce(c, extendedFile, codecs.extended);
  if (failure.empty()) failure = roundTripOnce(c, doubleFile, codecs.doubled);
  if (!failure.empty()) return failure;
  if (c.edgeChecks) {
    failure = c.extraInDouble ? edgeChecks(doubleFile, codecs.doubled)
                              : edgeChecks(extendedFile, codecs.extended);
    if (!failure.empty()) return failure;
  }
  if (c.starved) {
    failure = c.extraInDouble ? starvedChecks(c, doubleFile, codecs.doubled)
                              : starvedChecks(c, extendedFile, codecs.extended);
  }
  return failure;
}

std::string checkRoundTrip(const std::uint8_t* input, std::size_t size) {
  FuzzCodecs codecs;
  return checkRoundTrip(input, size, codecs);
}

void prepareFloatingPoint() {
  // Held for the process, as the library holds it for each of its runs.
  static const library::FloatModeScope mode;
}

}  // namespace kestrel::fuzz
