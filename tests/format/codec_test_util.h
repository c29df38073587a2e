// Helpers for the codec tests: the variants as typed-test parameters, test
// data, and a round trip that checks every property a good file has.
#ifndef KESTREL_TESTS_FORMAT_CODEC_TEST_UTIL_H_
#define KESTREL_TESTS_FORMAT_CODEC_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/codec.h"
#include "format/header.h"
#include "format/status.h"
#include "model/arithmetic.h"

namespace kestrel::format {

// Failure messages name the status rather than print its bytes.
inline void PrintTo(Status status, std::ostream* os) {
  static const char* const kNames[] = {"kOk",
                                       "kInputTooLarge",
                                       "kFileTooShort",
                                       "kBadHeader",
                                       "kLengthBeyondStream",
                                       "kLengthOverLimit",
                                       "kDataEndsEarly",
                                       "kDamagedData",
                                       "kTrailingData",
                                       "kOutOfMemory"};
  const auto index = static_cast<std::size_t>(status);
  *os << (index < std::size(kNames) ? kNames[index] : "Status(?)");
}

}  // namespace kestrel::format

namespace kestrel::format::testing {

using Bytes = std::vector<std::uint8_t>;
using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;

struct VariantName {
  template <class Variant>
  static std::string GetName(int) {
    return Variant::kName;
  }
};

inline CompressedHeader settings(std::uint32_t maxOrder, std::uint32_t dictionarySize) {
  CompressedHeader header;
  header.maxOrder = maxOrder;
  header.dictionarySize = dictionarySize;
  return header;
}

inline std::filesystem::path corpusDir() { return KESTREL_CORPUS_DIR; }

// The corpus file at corpusDir()/relative, or nothing when it is absent.
inline std::optional<Bytes> readCorpusFile(const std::string& relative) {
  std::ifstream in(corpusDir() / relative, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words from a vocabulary of a few hundred, the common ones more often, with
// spaces and line breaks: compressible like text, and varied enough to keep
// the tree growing.
inline Bytes pseudoText(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> vocabulary(400);
  for (std::string& word : vocabulary) {
    const std::size_t letters = 1 + rng() % 9;
    for (std::size_t i = 0; i < letters; ++i) word.push_back(static_cast<char>('a' + rng() % 26));
  }
  Bytes out;
  out.reserve(length + 16);
  while (out.size() < length) {
    const std::size_t pick = std::min(rng() % vocabulary.size(), rng() % vocabulary.size());
    out.insert(out.end(), vocabulary[pick].begin(), vocabulary[pick].end());
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(length);
  return out;
}

inline Bytes randomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline Bytes repeatedBlock(std::size_t blockLength, int times, std::uint32_t seed) {
  const Bytes block = randomBytes(blockLength, seed);
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// 0, 1, ..., 255, then 255, ..., 0, `times` over.
inline Bytes allByteValues(int times) {
  Bytes out;
  for (int t = 0; t < times; ++t) {
    for (int v = 0; v < 256; ++v) out.push_back(static_cast<std::uint8_t>(v));
    for (int v = 255; v >= 0; --v) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Compresses input and checks the file's layout: the header words as given,
// little-endian, and a coded stream of at least 8 bytes that starts 00 00 00 00.
template <class Variant>
Bytes compressChecked(const Bytes& input, const CompressedHeader& settings,
                      const CodecLimits& limits = {}) {
  Bytes file;
  const Status status =
      compress<Variant>(input.data(), input.size(), settings, file, nullptr, limits);
  EXPECT_EQ(status, Status::kOk);
  if (status != Status::kOk) return {};
  EXPECT_GE(file.size(), kMinFileSize);
  if (file.size() < kMinFileSize) return {};
  EXPECT_EQ(readLE32(file.data()), input.size());
  EXPECT_EQ(readLE32(file.data() + 4), settings.maxOrder);
  EXPECT_EQ(readLE32(file.data() + 8), settings.dictionarySize);
  EXPECT_EQ(Bytes(file.begin() + kHeaderSize, file.begin() + kHeaderSize + 4), Bytes(4, 0));
  return file;
}

// Restores file with Variant and returns the status; `restored` holds the data.
template <class Variant>
Status decompressToBytes(const Bytes& file, Bytes& restored, const CodecLimits& limits = {}) {
  ByteBuffer out;
  CompressedHeader header;
  const Status status = decompress<Variant>(file.data(), file.size(), out, header, nullptr, limits);
  restored.clear();
  if (status == Status::kOk) restored.assign(out.data.get(), out.data.get() + out.size);
  return status;
}

// Compresses and restores input; returns the compressed file.
template <class Variant>
Bytes expectRoundTrip(const Bytes& input, const CompressedHeader& settings,
                      const CodecLimits& limits = {}) {
  const Bytes file = compressChecked<Variant>(input, settings, limits);
  if (file.empty()) return file;
  Bytes restored;
  EXPECT_EQ(decompressToBytes<Variant>(file, restored, limits), Status::kOk);
  EXPECT_TRUE(restored == input) << "restored " << restored.size() << " bytes of " << input.size()
                                 << ", different content";
  return file;
}

}  // namespace kestrel::format::testing

#endif  // KESTREL_TESTS_FORMAT_CODEC_TEST_UTIL_H_
