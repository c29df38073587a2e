// decompress on files the encoder never writes: each ends with its status,
// and never with data.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/byte_order.h"
#include "format/codec.h"
#include "format/codec_test_util.h"

namespace kestrel::format {
namespace {

using testing::Bytes;

template <class Variant>
class DamagedFileTest : public ::testing::Test {
 protected:
  static Status decompressStatus(const Bytes& file, const CodecLimits& limits = {}) {
    Bytes restored;
    return testing::decompressToBytes<Variant>(file, restored, limits);
  }
};
TYPED_TEST_SUITE(DamagedFileTest, testing::Variants, testing::VariantName);

TYPED_TEST(DamagedFileTest, FileShorterThanTwentyBytes) {
  const Bytes empty = testing::compressChecked<TypeParam>({}, CompressedHeader{});
  ASSERT_EQ(empty.size(), kMinFileSize);
  ASSERT_EQ(this->decompressStatus(empty), Status::kOk);
  for (std::size_t size = 0; size < kMinFileSize; ++size) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    // Exactly sized, so that a read past the end would be a read outside it.
    const Bytes cut(empty.begin(), empty.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(this->decompressStatus(cut), Status::kFileTooShort);
  }
}

TYPED_TEST(DamagedFileTest, HeaderWordsOutOfRange) {
  const Bytes good =
      testing::compressChecked<TypeParam>(testing::pseudoText(500, 11), CompressedHeader{});
  const struct {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  } cases[] = {
      {"originalLength 2^31", 0, 0x80000000u},
      {"originalLength all ones", 0, 0xFFFFFFFFu},
      {"maxOrder 1025", 4, 1025},
      {"maxOrder all ones", 4, 0xFFFFFFFFu},
      {"dictionarySize 4096", 8, 4096},
      {"dictionarySize all ones", 8, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    writeLE32(file.data() + c.offset, c.value);
    EXPECT_EQ(this->decompressStatus(file), Status::kBadHeader);
  }
}

// Every cut of a good file, from the bare header plus flush on: the coded
// data runs out before the last byte has been restored.
TYPED_TEST(DamagedFileTest, CodedDataEndingEarly) {
  const Bytes good =
      testing::compressChecked<TypeParam>(testing::pseudoText(1500, 12), CompressedHeader{});
  ASSERT_GT(good.size(), 100u);
  for (std::size_t size = kMinFileSize; size < good.size(); ++size) {
    SCOPED_TRACE(::testing::Message() << "cut to " << size << " of " << good.size() << " bytes");
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_EQ(this->decompressStatus(cut), Status::kDataEndsEarly);
  }
}

TYPED_TEST(DamagedFileTest, BytesAfterTheCodedData) {
  const Bytes good =
      testing::compressChecked<TypeParam>(testing::pseudoText(500, 13), CompressedHeader{});
  const Bytes empty = testing::compressChecked<TypeParam>({}, CompressedHeader{});
  const struct {
    const char* name;
    const Bytes& file;
    Bytes extra;
  } cases[] = {
      {"one zero byte", good, {0}},
      {"one FF byte", good, {0xFF}},
      {"a second copy", good, good},
      {"empty input plus a byte", empty, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.file;
    file.insert(file.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(this->decompressStatus(file), Status::kTrailingData);
  }
}

// A header claiming more bytes than were coded: the extra bytes may decode
// without reading past the end, so only the coder's final state tells.
TYPED_TEST(DamagedFileTest, LengthAboveWhatWasCoded) {
  for (const std::uint32_t seed : {21u, 22u, 23u, 24u, 25u}) {
    SCOPED_TRACE(seed);
    Bytes file =
        testing::compressChecked<TypeParam>(testing::pseudoText(5000, seed), CompressedHeader{});
    for (const std::uint32_t extra : {1u, 2u, 7u}) {
      Bytes edited = file;
      writeLE32(edited.data(), readLE32(file.data()) + extra);
      const Status status = this->decompressStatus(edited);
      EXPECT_TRUE(status == Status::kDamagedData || status == Status::kDataEndsEarly)
          << "length + " << extra;
    }
  }
}

TYPED_TEST(DamagedFileTest, LengthAboveTheCallersCap) {
  const Bytes input = testing::pseudoText(700, 14);
  const Bytes file = testing::compressChecked<TypeParam>(input, CompressedHeader{});
  CodecLimits cap;
  cap.maxOriginalLength = 699;
  EXPECT_EQ(this->decompressStatus(file, cap), Status::kLengthOverLimit);
  cap.maxOriginalLength = 700;
  EXPECT_EQ(this->decompressStatus(file, cap), Status::kOk);

  const Bytes empty = testing::compressChecked<TypeParam>({}, CompressedHeader{});
  cap.maxOriginalLength = 0;
  EXPECT_EQ(this->decompressStatus(empty, cap), Status::kOk);
}

// The length alone ends decoding: past the real data the decoder either
// runs out of bytes or lands on a value no event owns. Beyond what the
// file's size could hold at all, the header is refused before decoding.
TYPED_TEST(DamagedFileTest, LengthFarBeyondTheCodedData) {
  Bytes file =
      testing::compressChecked<TypeParam>(testing::pseudoText(700, 15), CompressedHeader{});
  const auto mostPossible = static_cast<std::uint32_t>(maxRestorableLength(file.size()));
  writeLE32(file.data(), mostPossible);
  const Status status = this->decompressStatus(file);
  EXPECT_TRUE(status == Status::kDataEndsEarly || status == Status::kDamagedData)
      << ::testing::PrintToString(status);
  for (const std::uint32_t length : {mostPossible + 1, 64u << 20, kMaxOriginalLength}) {
    writeLE32(file.data(), length);
    EXPECT_EQ(this->decompressStatus(file), Status::kLengthBeyondStream) << length;
  }
}

TYPED_TEST(DamagedFileTest, ModelBlockRefused) {
  // 80 KB of text takes about 1.5 MiB of tree at the default settings.
  const Bytes input = testing::pseudoText(80000, 16);
  const Bytes file = testing::compressChecked<TypeParam>(input, CompressedHeader{});
  CodecLimits noBlock;
  noBlock.blockLimit = 0;
  CodecLimits oneBlock;
  oneBlock.blockLimit = 1;
  Bytes out;
  EXPECT_EQ(
      compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, out, nullptr, noBlock),
      Status::kOutOfMemory);
  EXPECT_EQ(
      compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, out, nullptr, oneBlock),
      Status::kOutOfMemory);
  EXPECT_EQ(this->decompressStatus(file, noBlock), Status::kOutOfMemory);
  EXPECT_EQ(this->decompressStatus(file, oneBlock), Status::kOutOfMemory);
}

}  // namespace
}  // namespace kestrel::format
