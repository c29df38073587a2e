// RangeDecoder: the worked streams read back step for step, and bounded input.
#include "coder/range_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coder/coder_examples.h"
#include "coder/decode_check.h"

namespace kestrel::coder {
namespace {

using testing::CoderExample;
using testing::coderExamples;
using testing::EncoderState;
using testing::Step;

// Checks a decoder by feeding it byte streams whose outcome was worked out beforehand and
// comparing its code, range, position and guard count. Each test calls start once, which takes
// eight bytes, and then consume for each coded step, with target, where asked, called before the
// consume it belongs to. The parameterised test takes its streams from the shared examples, while
// the later ones spell out their bytes to reach a single normalisation, the guard, a start offset
// or the end of the input.
class RangeDecoderExampleTest : public ::testing::TestWithParam<CoderExample> {};

TEST_P(RangeDecoderExampleTest, FollowsTheEncoderThroughTheExampleStream) {
  const CoderExample& example = GetParam();
  std::vector<std::uint8_t> encoded;
  // The recorded states are a valid yardstick only if the encoder produced this very stream, so a
  // mismatch ends the test before any decoding.
  const std::vector<EncoderState> states = testing::encodeRecordingStates(example.steps, encoded);
  ASSERT_EQ(encoded, example.stream);
  testing::expectDecodesStepByStep(example.steps, example.stream, states);

  // A fresh decoder replays the steps through consume alone, so the guard count and final range
  // are shown not to need target calls.
  RangeDecoder decoder(example.stream.data(), example.stream.size(), 0);
  decoder.start();
  for (const Step& step : example.steps) decoder.consume(step.cumFreq, step.symFreq, step.totFreq);
  EXPECT_EQ(decoder.guardCount(), example.guards);
  EXPECT_EQ(decoder.range(), example.finalRange);
}

INSTANTIATE_TEST_SUITE_P(WorkedStreams, RangeDecoderExampleTest,
                         ::testing::ValuesIn(coderExamples()),
                         [](const auto& info) { return info.param.name; });

struct FlagExample {
  const char* name;
  std::vector<std::uint8_t> stream;
  // The fifth to eighth bytes, most significant first: 1, 0, 0, 0 gives 0x01000000.
  std::uint32_t codeAfterStart;
  std::uint32_t flagTarget;  // target(16384)
  Step step;
  std::uint32_t codeAfter;
  // Taken after normalising: 16,777,214 shifted up by one byte is 0xFFFFFE00.
  std::uint32_t rangeAfter;
  std::size_t positionAfter;
};

TEST(RangeDecoderTest, FlagStreamsGiveTheWorkedTargetsAndStates) {
  const std::vector<FlagExample> examples = {
      // 64 is not below a P of 64: a miss.
      {"top", {0, 0, 0, 0, 1, 0, 0, 0}, 0x01000000u, 64, {64, 16320, 16384}, 0, 0xFEFFFFFFu, 8},
      // Range 16,777,214 normalises: the ninth byte is read.
      {"bottom", {0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, 0, {0, 64, 16384}, 0, 0xFFFFFE00u, 9},
  };
  for (const FlagExample& e : examples) {
    SCOPED_TRACE(e.name);
    RangeDecoder decoder(e.stream.data(), e.stream.size(), 0);
    decoder.start();
    EXPECT_EQ(decoder.code(), e.codeAfterStart);
    EXPECT_EQ(decoder.target(16384), e.flagTarget);
    decoder.consume(e.step.cumFreq, e.step.symFreq, e.step.totFreq);
    EXPECT_EQ(decoder.code(), e.codeAfter);
    EXPECT_EQ(decoder.range(), e.rangeAfter);
    EXPECT_EQ(decoder.position(), e.positionAfter);
    EXPECT_FALSE(decoder.overrun());
  }
}

TEST(RangeDecoderTest, GuardStreamTargetsTheTopCountEveryStep) {
  const std::vector<std::uint8_t> stream = {0,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0, 0, 8,    0,    0,    0,    0};
  RangeDecoder decoder(stream.data(), stream.size(), 0);
  decoder.start();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(decoder.target(256), 255u) << "step " << i;
    EXPECT_EQ(decoder.guardCount(), 0u) << "step " << i;
    decoder.consume(255, 1, 256);
  }
  // The guard fires within the eighth consume, as the count was still 0 just before it.
  EXPECT_EQ(decoder.guardCount(), 1u);
  // Eight bytes from start, one for each of the eight steps and three for the guard's pass make
  // 19, the whole stream.
  EXPECT_EQ(decoder.position(), 19u);
}

TEST(RangeDecoderTest, StartsReadingAtTheGivenOffset) {
  // The filler is nonzero, so reading from the wrong place would show up in the code.
  std::vector<std::uint8_t> file(12, 0xEE);
  const std::vector<std::uint8_t> stream = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  file.insert(file.end(), stream.begin(), stream.end());
  RangeDecoder decoder(file.data(), file.size(), 12);
  decoder.start();
  EXPECT_EQ(decoder.code(), 1u);
  // Position counts from the start of the buffer, not from the offset: 12 + 8 = 20.
  EXPECT_EQ(decoder.position(), 20u);
  decoder.consume(0, 64, 16384);
  EXPECT_EQ(decoder.position(), file.size());
  EXPECT_FALSE(decoder.overrun());
}

TEST(RangeDecoderTest, ReadsPastTheEndAsZerosAndRecordsIt) {
  const std::vector<std::uint8_t> stream = {0, 0, 0, 0, 0xAB};
  RangeDecoder decoder(stream.data(), stream.size(), 0);
  decoder.start();
  EXPECT_EQ(decoder.code(), 0xAB000000u);
  EXPECT_TRUE(decoder.overrun());
  EXPECT_EQ(decoder.position(), 8u) << "reads past the end still count";
}

TEST(RangeDecoderTest, EmptyInputReadsOnlyZeros) {
  RangeDecoder decoder(nullptr, 0, 0);
  decoder.start();
  EXPECT_EQ(decoder.code(), 0u);
  EXPECT_TRUE(decoder.overrun());
}

// The byte after the declared size must not be read, whatever it holds.
TEST(RangeDecoderTest, NeverReadsBeyondTheDeclaredSize) {
  // The vector really holds two bytes more than the decoder is told of, so a stray read would
  // bring 0x77 into the code instead of the expected 0.
  const std::vector<std::uint8_t> memory = {0, 0, 0, 0, 0, 0, 0, 1, 0x77, 0x77};
  RangeDecoder decoder(memory.data(), 8, 0);
  decoder.start();
  EXPECT_FALSE(decoder.overrun()) << "exactly the 8 bytes there are";
  decoder.consume(0, 64, 16384);
  EXPECT_TRUE(decoder.overrun());
  EXPECT_EQ(decoder.code(), 0u);
  EXPECT_EQ(decoder.range(), 0xFFFFFE00u);
}

}  // namespace
}  // namespace kestrel::coder
