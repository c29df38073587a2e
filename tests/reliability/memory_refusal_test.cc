// A context tree that runs out of blocks must end a run with kOutOfMemory,
// wherever in the byte's steps the refusal comes, and without touching
// memory it does not own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/codec.h"
#include "model/arithmetic.h"

namespace kestrel::format {
namespace {

// 50,000 zero bytes, which need few nodes, then 23 symbols of a fixed linear
// congruential sequence, under maxOrder 4 with a single 1 MiB block: the
// block fills at byte 141,138 (seed 792) while an active context still
// waits for its first child to be built, or at byte 140,900 (seed 791) when
// a full record has to move to a larger class during the update walk.
std::vector<std::uint8_t> refusalData(std::uint32_t seed) {
  std::vector<std::uint8_t> data(150000);
  std::uint32_t state = seed;
  for (std::size_t k = 0; k < data.size(); ++k) {
    state = state * 1103515245u + 12345u;
    data[k] = k < 50000 ? 0 : static_cast<std::uint8_t>((state >> 16) % 23);
  }
  return data;
}
std::vector<std::uint8_t> lazyRefusalData() { return refusalData(792); }
std::vector<std::uint8_t> growthRefusalData() { return refusalData(791); }

CompressedHeader lazyRefusalSettings() {
  CompressedHeader settings;
  settings.maxOrder = 4;
  settings.dictionarySize = kMaxDictionarySize;  // the memory, not the budget, runs out
  return settings;
}

template <class Variant>
class MemoryRefusalTest : public ::testing::Test {};

using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;
TYPED_TEST_SUITE(MemoryRefusalTest, Variants);

TYPED_TEST(MemoryRefusalTest, EncoderRefusedWhileBuildingLazyChildrenReportsOutOfMemory) {
  const std::vector<std::uint8_t> data = lazyRefusalData();
  std::vector<std::uint8_t> file;
  EXPECT_EQ(compress<TypeParam>(data.data(), data.size(), lazyRefusalSettings(), file, nullptr,
                                {kMaxOriginalLength, 1}),
            Status::kOutOfMemory);
}

TYPED_TEST(MemoryRefusalTest, DecoderRefusedWhileBuildingLazyChildrenReportsOutOfMemory) {
  const std::vector<std::uint8_t> data = lazyRefusalData();
  std::vector<std::uint8_t> file;
  ASSERT_EQ(compress<TypeParam>(data.data(), data.size(), lazyRefusalSettings(), file),
            Status::kOk);
  ByteBuffer restored;
  CompressedHeader header;
  EXPECT_EQ(decompress<TypeParam>(file.data(), file.size(), restored, header, nullptr,
                                  {kMaxOriginalLength, 1}),
            Status::kOutOfMemory);
}

TYPED_TEST(MemoryRefusalTest, RefusedWhileGrowingARecordReportsOutOfMemory) {
  const std::vector<std::uint8_t> data = growthRefusalData();
  std::vector<std::uint8_t> file;
  EXPECT_EQ(compress<TypeParam>(data.data(), data.size(), lazyRefusalSettings(), file, nullptr,
                                {kMaxOriginalLength, 1}),
            Status::kOutOfMemory);
  ASSERT_EQ(compress<TypeParam>(data.data(), data.size(), lazyRefusalSettings(), file),
            Status::kOk);
  ByteBuffer restored;
  CompressedHeader header;
  EXPECT_EQ(decompress<TypeParam>(file.data(), file.size(), restored, header, nullptr,
                                  {kMaxOriginalLength, 1}),
            Status::kOutOfMemory);
}

TYPED_TEST(MemoryRefusalTest, SameDataRestoresWhenMemoryIsThere) {
  const std::vector<std::uint8_t> data = lazyRefusalData();
  std::vector<std::uint8_t> file;
  ASSERT_EQ(compress<TypeParam>(data.data(), data.size(), lazyRefusalSettings(), file),
            Status::kOk);
  ByteBuffer restored;
  CompressedHeader header;
  ASSERT_EQ(decompress<TypeParam>(file.data(), file.size(), restored, header), Status::kOk);
  ASSERT_EQ(restored.size, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), restored.data.get()));
}

}  // namespace
}  // namespace kestrel::format
