// Input built against the model: every byte is one the model thinks least
// likely, so every byte is a flag miss and a byte event at the smallest
// frequency. Such input expands, and below 20 bytes its file is larger than
// twice the input, the room a buffer of 2 x originalLength would have had.
// The codec's output grows as needed; every such file must restore.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/codec.h"
#include "format/codec_test_util.h"
#include "format/header.h"
#include "model/byte_model.h"

namespace kestrel::format {
namespace {

using model::ByteModel;
using testing::Bytes;

// Drives the model exactly as the encoder does, always choosing the value of
// smallest frequency other than the mps (the lowest such value on a tie).
template <class Variant>
Bytes leastProbableBytes(std::size_t length, const CompressedHeader& settings) {
  Bytes data(length);
  auto model = std::make_unique<ByteModel<Variant>>();
  EXPECT_TRUE(model->setUp(data.data(), settings.maxOrder, nodeBudgetFor(settings.dictionarySize)));
  for (std::uint32_t i = 0; i < length; ++i) {
    model->predict(i);
    const model::FrequencyTable& table = model->table();
    std::size_t pick = table.mps == 0 ? 1 : 0;
    for (std::size_t s = 0; s < table.freq.size(); ++s) {
      if (s != table.mps && table.freq[s] < table.freq[pick]) pick = s;
    }
    model->learnFlag(false);
    data[i] = static_cast<std::uint8_t>(pick);
    model->learn(data[i], i + 1);
  }
  return data;
}

template <class Variant>
class HostileInputTest : public ::testing::Test {};
TYPED_TEST_SUITE(HostileInputTest, testing::Variants, testing::VariantName);

TYPED_TEST(HostileInputTest, ShortInputsGiveFilesOverTwiceTheirLength) {
  for (std::size_t length = 1; length < kMinFileSize; ++length) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    const Bytes input = leastProbableBytes<TypeParam>(length, CompressedHeader{});
    const Bytes file = testing::expectRoundTrip<TypeParam>(input, CompressedHeader{});
    EXPECT_GT(file.size(), 2 * length);
  }
}

TYPED_TEST(HostileInputTest, LongInputExpandsAndStillRestores) {
  for (const CompressedHeader& settings : {CompressedHeader{}, testing::settings(2, 1)}) {
    SCOPED_TRACE(::testing::Message()
                 << "/o" << settings.maxOrder << " /m" << settings.dictionarySize);
    constexpr std::size_t kLength = 1 << 15;
    const Bytes input = leastProbableBytes<TypeParam>(kLength, settings);
    const Bytes file = testing::expectRoundTrip<TypeParam>(input, settings);
    EXPECT_GT(file.size(), kMinFileSize + kLength)
        << "every byte a miss must cost more than it holds";
  }
}

}  // namespace
}  // namespace kestrel::format
