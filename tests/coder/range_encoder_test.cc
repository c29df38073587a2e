// RangeEncoder: the worked streams byte for byte, and the pending word's carry.
#include "coder/range_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/coder_examples.h"

namespace kestrel::coder {
namespace {

using testing::CoderExample;
using testing::coderExamples;
using testing::Step;

class RangeEncoderExampleTest : public ::testing::TestWithParam<CoderExample> {};

TEST_P(RangeEncoderExampleTest, WritesTheExampleStream) {
  const CoderExample& example = GetParam();
  std::vector<std::uint8_t> out;
  RangeEncoder encoder(out);
  encoder.start();
  for (const Step& step : example.steps) encoder.encode(step.cumFreq, step.symFreq, step.totFreq);
  EXPECT_EQ(encoder.range(), example.finalRange);
  EXPECT_EQ(encoder.guardCount(), example.guards);
  encoder.flush();
  EXPECT_EQ(out, example.stream);
}

// The codec hands the encoder a vector that already holds the header.
TEST_P(RangeEncoderExampleTest, AppendsAfterBytesAlreadyInTheBuffer) {
  const CoderExample& example = GetParam();
  const std::vector<std::uint8_t> header(12, 0xA5);
  std::vector<std::uint8_t> out = header;
  RangeEncoder encoder(out);
  encoder.start();
  for (const Step& step : example.steps) encoder.encode(step.cumFreq, step.symFreq, step.totFreq);
  encoder.flush();
  std::vector<std::uint8_t> expected = header;
  expected.insert(expected.end(), example.stream.begin(), example.stream.end());
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(WorkedStreams, RangeEncoderExampleTest,
                         ::testing::ValuesIn(coderExamples()),
                         [](const auto& info) { return info.param.name; });

std::uint32_t pendingWord(const RangeEncoder& encoder) {
  return static_cast<std::uint32_t>(encoder.low() >> 32);
}

TEST(RangeEncoderTest, CarryRaisesPending12FFFFFFBeforeAnyOfItsBytesLeave) {
  std::vector<std::uint8_t> out;
  RangeEncoder encoder(out);
  encoder.start();
  const std::vector<Step> steps = {
      {18, 2, 256}, {127, 2, 256}, {128, 2, 256}, {0, 2, 256}, {7, 2, 256}};
  for (const Step& step : steps) encoder.encode(step.cumFreq, step.symFreq, step.totFreq);
  ASSERT_EQ(pendingWord(encoder), 0x12FFFFFFu);
  ASSERT_EQ(out, std::vector<std::uint8_t>(4, 0));

  encoder.encode(120, 16, 256);
  EXPECT_EQ(pendingWord(encoder), 0x13000000u);
  EXPECT_EQ(out.size(), 4u) << "the carry step must not emit";
}

TEST(RangeEncoderTest, GuardLeavesFourFfBytesAndAWordThatCanTakeNoCarry) {
  std::vector<std::uint8_t> out;
  RangeEncoder encoder(out);
  encoder.start();
  for (int i = 0; i < 4; ++i) encoder.encode(255, 1, 256);
  EXPECT_EQ(pendingWord(encoder), 0xFFFFFFFEu) << "left pending after the fourth step";
  for (int i = 4; i < 8; ++i) encoder.encode(255, 1, 256);
  EXPECT_EQ(encoder.guardCount(), 1u);
  // After the guard's pass of three FF bytes the pending word is 0xFF
  // followed by the top three bytes of the former lower word.
  EXPECT_EQ(encoder.low(), 0xFF00000800000000u);
  EXPECT_EQ(encoder.range(), 0xFF000000u);
}

// The readers stop at the longest file a length allows, which rests on one
// step emitting at most 9 bytes (three per pass, the guard firing at most
// twice in a row). Steps steered to the top of the range drive the pending
// word to all ones, so the guard fires often; the smallest shares make the
// longest passes.
TEST(RangeEncoderTest, NoStepEmitsMoreThanNineBytes) {
  std::vector<std::uint8_t> out;
  RangeEncoder encoder(out);
  encoder.start();
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::size_t most = 0;
  for (int i = 0; i < 2000000; ++i) {
    const std::uint32_t total = (next() & 1) ? (1u << 23) - 1 : 16384;
    const std::uint32_t pick = next() % 8;
    const std::uint32_t cum = pick < 6 ? total - 1 : next() % total;
    const std::size_t before = out.size();
    encoder.encode(cum, 1, total);
    most = std::max(most, out.size() - before);
  }
  EXPECT_GT(encoder.guardCount(), 1000u) << "the steps did not reach the guard";
  EXPECT_LE(most, 9u);
}

}  // namespace
}  // namespace kestrel::coder
