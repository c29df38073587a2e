// A header may claim up to 2^31 - 1 bytes over a stream of a few bytes.
// Beyond what the stream's size could restore at all (maxRestorableLength)
// the file is damaged and refused before anything is allocated; within it,
// decoding stops where the coded data runs out, not at the claimed length.
// The bound itself is checked against the most compressible data there is:
// no file the encoder writes is refused, and it comes close.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/byte_order.h"
#include "format/codec.h"
#include "model/arithmetic.h"

namespace kestrel::format {
namespace {

struct CheckpointCount : ProgressObserver {
  void started(const CompressedHeader& /*header*/) override { setUp = true; }
  void checkpoint(const Progress& progress) override {
    ++count;
    lastByteIndex = progress.byteIndex;
  }
  bool setUp = false;
  int count = 0;
  std::uint32_t lastByteIndex = 0;
};

template <class Variant>
class ClaimedLengthTest : public ::testing::Test {};

using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;
TYPED_TEST_SUITE(ClaimedLengthTest, Variants);

// The 20-byte file that holds no coded data beyond the flush.
std::vector<std::uint8_t> bareFile(std::uint32_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> file(kMinFileSize, fill);
  writeLE32(file.data(), length);
  writeLE32(file.data() + 4, kDefaultMaxOrder);
  writeLE32(file.data() + 8, kDefaultDictionarySize);
  for (std::size_t i = kHeaderSize; i < kHeaderSize + 4; ++i) file[i] = 0;  // a sound opening
  return file;
}

TYPED_TEST(ClaimedLengthTest, LongestLengthOnBareFileIsRefusedBeforeAllocating) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    const std::vector<std::uint8_t> file = bareFile(kMaxOriginalLength, fill);
    ByteBuffer out;
    CompressedHeader header;
    CheckpointCount observer;
    EXPECT_EQ(decompress<TypeParam>(file.data(), file.size(), out, header, &observer),
              Status::kLengthBeyondStream);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_FALSE(observer.setUp);
  }
}

// The most the bare file may claim passes the header and then ends where
// the stream does: the first byte or two already need a byte that isn't
// there.
TYPED_TEST(ClaimedLengthTest, LengthWithinTheBoundEndsAtTheStreamsEnd) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    const auto length = static_cast<std::uint32_t>(maxRestorableLength(kMinFileSize));
    const std::vector<std::uint8_t> file = bareFile(length, fill);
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

// The same for a real file whose length word was raised as far as its size
// allows: decoding goes on only as far as the real data carries it.
TYPED_TEST(ClaimedLengthTest, RaisedLengthStopsNearTheRealLength) {
  std::vector<std::uint8_t> input(3000);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>("kestrel "[i % 8]);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, file), Status::kOk);
  // Stopping within a few checkpoints of the real end shows only if the
  // claim lies well beyond them.
  constexpr std::uint32_t kStopsBy = 3000 + 8 * 512;
  const std::uint64_t mostPossible = maxRestorableLength(file.size());
  ASSERT_GT(mostPossible, 2 * kStopsBy);
  writeLE32(file.data(), static_cast<std::uint32_t>(mostPossible));
  ByteBuffer out;
  CompressedHeader header;
  CheckpointCount observer;
  const Status status = decompress<TypeParam>(file.data(), file.size(), out, header, &observer);
  EXPECT_TRUE(status == Status::kDataEndsEarly || status == Status::kDamagedData)
      << static_cast<int>(status);
  EXPECT_LE(observer.lastByteIndex, kStopsBy);
}

// The long tier: megabytes of the most compressible data.
template <class Variant>
class ClaimedLengthLongTest : public ::testing::Test {};
TYPED_TEST_SUITE(ClaimedLengthLongTest, Variants);

// Runs of one value cost the least per byte: every flag a hit at the flag
// table's largest probability once the model has learnt them.
struct Compressible {
  const char* name;
  std::size_t length;
  std::uint8_t value;
  std::uint32_t maxOrder;
};

TYPED_TEST(ClaimedLengthLongTest, MostCompressibleDataStaysWithinTheBound) {
  const Compressible cases[] = {
      {"zeros, order 1", 1000000, 0x00, 1},
      {"zeros, order 2", 1000000, 0x00, 2},
      {"0xFF, order 2", 1000000, 0xFF, 2},
      {"zeros, order 1024", 30000, 0x00, 1024},
      {"one zero", 1, 0x00, 2},
  };
  double closest = 0;
  for (const Compressible& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> input(c.length, c.value);
    CompressedHeader settings;
    settings.maxOrder = c.maxOrder;
    std::vector<std::uint8_t> file;
    ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), settings, file), Status::kOk);
    const std::uint64_t mostPossible = maxRestorableLength(file.size());
    EXPECT_LE(c.length, mostPossible) << file.size() << " bytes";
    closest = std::max(closest, static_cast<double>(c.length) / static_cast<double>(mostPossible));
    ByteBuffer out;
    CompressedHeader header;
    ASSERT_EQ(decompress<TypeParam>(file.data(), file.size(), out, header), Status::kOk);
    EXPECT_EQ(out.size, c.length);
  }
  // A bound far above what data can reach would let damaged headers through.
  EXPECT_GT(closest, 0.98);
}

}  // namespace
}  // namespace kestrel::format
