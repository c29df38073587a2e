// A header may claim up to 2^31 - 1 bytes over a stream of a few bytes. The
// decoder must stop where the coded data runs out, not work through the
// claimed length: it reads past the end only once, and checks for that
// after every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/byte_order.h"
#include "format/codec.h"
#include "model/arithmetic.h"

namespace kestrel::format {
namespace {

struct CheckpointCount : ProgressObserver {
  void checkpoint(const Progress& progress) override {
    ++count;
    lastByteIndex = progress.byteIndex;
  }
  int count = 0;
  std::uint32_t lastByteIndex = 0;
};

template <class Variant>
class ClaimedLengthTest : public ::testing::Test {};

using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;
TYPED_TEST_SUITE(ClaimedLengthTest, Variants);

// A 20-byte file holds no coded data beyond the flush: the first byte or two
// already need a stream byte that isn't there.
TYPED_TEST(ClaimedLengthTest, LongestLengthOverEmptyStreamEndsAtTheStreamsEnd) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    std::vector<std::uint8_t> file(kMinFileSize, fill);
    writeLE32(file.data(), kMaxOriginalLength);
    writeLE32(file.data() + 4, kDefaultMaxOrder);
    writeLE32(file.data() + 8, kDefaultDictionarySize);
    for (std::size_t i = kHeaderSize; i < kHeaderSize + 4; ++i) file[i] = 0;  // a sound opening
    ByteBuffer out;
    CompressedHeader header;
    CheckpointCount observer;
    const Status status = decompress<TypeParam>(file.data(), file.size(), out, header, &observer);
    EXPECT_TRUE(status == Status::kDataEndsEarly || status == Status::kDamagedData)
        << "fill " << int{fill} << ": " << static_cast<int>(status);
    EXPECT_LE(observer.count, 2) << "fill " << int{fill} << ", reached byte "
                                 << observer.lastByteIndex;
  }
}

// The same for a real file whose length word was raised: decoding goes on
// only as far as the real data carries it.
TYPED_TEST(ClaimedLengthTest, RaisedLengthStopsNearTheRealLength) {
  std::vector<std::uint8_t> input(3000);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>("kestrel "[i % 8]);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, file), Status::kOk);
  writeLE32(file.data(), kMaxOriginalLength);
  ByteBuffer out;
  CompressedHeader header;
  CheckpointCount observer;
  const Status status = decompress<TypeParam>(file.data(), file.size(), out, header, &observer);
  EXPECT_TRUE(status == Status::kDataEndsEarly || status == Status::kDamagedData)
      << static_cast<int>(status);
  EXPECT_LE(observer.lastByteIndex, 3000u + 8 * 512);
}

}  // namespace
}  // namespace kestrel::format
