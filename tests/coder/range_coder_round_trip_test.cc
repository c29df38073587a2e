// Range encoder and decoder on random step sequences, against a reference
// coder that keeps the whole stream as bytes and propagates carries through
// it, so a carry reaching an emitted byte would show.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "coder/coder_examples.h"
#include "coder/decode_check.h"
#include "coder/range_decoder.h"
#include "coder/range_encoder.h"

namespace kestrel::coder {
namespace {

using testing::EncoderState;
using testing::Step;

// What the reference saw over all sequences; the generator must reach each.
struct Coverage {
  std::uint64_t guards = 0;
  std::uint64_t pendingFe = 0;        // pending word 0xFFFFFFFE after a step
  std::uint64_t feRaisedByCarry = 0;  // ... later carried to 0xFFFFFFFF
  std::uint64_t passWidth[4] = {};    // normalisation passes of 1, 2, 3 bytes
};

class ReferenceEncoder {
 public:
  explicit ReferenceEncoder(Coverage& coverage) : coverage_(coverage) {}

  void encode(const Step& step) {
    const std::uint64_t r = range_;
    const std::uint64_t a = step.cumFreq * r / step.totFreq;
    const std::uint64_t b = (std::uint64_t{step.cumFreq} + step.symFreq) * r / step.totFreq;
    const bool wasFe = pendingWord() == 0xFFFFFFFEu;
    add(a + 1);
    if (wasFe && pendingWord() == 0xFFFFFFFFu) ++coverage_.feRaisedByCarry;
    range_ = static_cast<std::uint32_t>(b - a - 1);  // below 2^32: b - a <= r
    while (range_ < (1u << 24)) {
      const std::size_t width = range_ >= (1u << 16) ? 1 : range_ >= (1u << 8) ? 2 : 3;
      ++coverage_.passWidth[width];
      bytes_.insert(bytes_.end(), width, 0);
      range_ <<= 8 * width;
      if (pendingWord() == 0xFFFFFFFFu) {
        range_ = 255;
        ++guards_;
        ++coverage_.guards;
      }
    }
    if (pendingWord() == 0xFFFFFFFEu) ++coverage_.pendingFe;
  }

  // The stream so far: emitted bytes, then the 8 bytes of low.
  const std::vector<std::uint8_t>& stream() const { return bytes_; }
  EncoderState state() const { return {windowValue(0, 8), range_, guards_, bytes_.size() - 8}; }

 private:
  std::uint64_t windowValue(std::size_t from, std::size_t count) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
      value = (value << 8) | bytes_[bytes_.size() - 8 + from + i];
    return value;
  }
  std::uint32_t pendingWord() const { return static_cast<std::uint32_t>(windowValue(0, 4)); }

  void add(std::uint64_t value) {
    std::size_t i = bytes_.size();
    std::uint64_t carry = value;
    while (carry != 0) {
      ASSERT_GT(i, bytes_.size() - 8) << "a carry reached an emitted byte";
      --i;
      const std::uint64_t sum = bytes_[i] + (carry & 0xFF);
      bytes_[i] = static_cast<std::uint8_t>(sum);
      carry = (carry >> 8) + (sum >> 8);
    }
  }

  Coverage& coverage_;
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(8, 0);
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t guards_ = 0;
};

constexpr std::uint32_t kMaxTotal = 1u << 23;

// Totals spread over every magnitude up to 2^23.
std::uint32_t randomTotal(std::mt19937_64& rng) {
  const int bits = static_cast<int>(rng() % 24);
  const std::uint32_t total = 1 + static_cast<std::uint32_t>(rng() % (std::uint64_t{1} << bits));
  return total < kMaxTotal ? total : kMaxTotal;
}

Step randomStep(std::mt19937_64& rng, std::uint32_t total) {
  const std::uint32_t sym = 1 + static_cast<std::uint32_t>(rng() % total);
  const std::uint32_t cum = static_cast<std::uint32_t>(rng() % (total - sym + 1));
  return {cum, sym, total};
}

// Mostly events at the very top or bottom of the range, which build runs of
// FF bytes, pending words of FF FF FF FE and FF FF FF FF, and carries into them.
Step edgeStep(std::mt19937_64& rng, std::uint32_t total) {
  if (total < 8) return randomStep(rng, total);
  switch (rng() % 6) {
    case 0: return {total - 1, 1, total};
    case 1: return {total - 2, 2, total};
    case 2: return {0, total / 2, total};
    case 3: return {1, total - 1, total};
    case 4: return {total - 1 - static_cast<std::uint32_t>(rng() % 4), 1, total};
    default: return randomStep(rng, total);
  }
}

std::vector<Step> randomSequence(std::mt19937_64& rng, bool edges) {
  std::vector<Step> steps(rng() % 400);
  std::uint32_t total = 256;
  for (Step& step : steps) {
    if (!edges) {
      step = randomStep(rng, randomTotal(rng));
      continue;
    }
    if (rng() % 5 == 0) {
      const std::uint32_t choices[] = {256, kMaxTotal, randomTotal(rng)};
      total = choices[rng() % 3];
    }
    step = edgeStep(rng, total);
  }
  return steps;
}

TEST(RangeCoderRoundTripTest, RandomSequencesMatchTheReferenceAndDecodeExactly) {
  std::mt19937_64 rng(20240611);
  Coverage coverage;
  for (int sequence = 0; sequence < 1500; ++sequence) {
    SCOPED_TRACE(::testing::Message() << "sequence " << sequence);
    const std::vector<Step> steps = randomSequence(rng, sequence % 3 != 0);

    ReferenceEncoder reference(coverage);
    std::vector<EncoderState> referenceStates;
    for (const Step& step : steps) {
      reference.encode(step);
      if (::testing::Test::HasFatalFailure()) return;
      referenceStates.push_back(reference.state());
    }

    std::vector<std::uint8_t> stream;
    const std::vector<EncoderState> states = testing::encodeRecordingStates(steps, stream);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      ASSERT_EQ(states[k].low, referenceStates[k].low) << "step " << k;
      ASSERT_EQ(states[k].range, referenceStates[k].range) << "step " << k;
      ASSERT_EQ(states[k].guards, referenceStates[k].guards) << "step " << k;
      ASSERT_GE(states[k].range, 1u << 24);
      ASSERT_LE(states[k].low, ~std::uint64_t{0} - states[k].range + 1)
          << "low + range exceeds 2^64";
    }
    ASSERT_EQ(stream, reference.stream());
    ASSERT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.begin() + 4),
              std::vector<std::uint8_t>(4, 0));

    testing::expectDecodesStepByStep(steps, stream, states);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(coverage.guards, 100u);
  EXPECT_GT(coverage.pendingFe, 50u);
  EXPECT_GT(coverage.feRaisedByCarry, 10u);
  EXPECT_GT(coverage.passWidth[2], 100u);
  EXPECT_GT(coverage.passWidth[3], 100u);
  ::testing::Test::RecordProperty("guards", static_cast<int>(coverage.guards));
  ::testing::Test::RecordProperty("feRaisedByCarry", static_cast<int>(coverage.feRaisedByCarry));
}

}  // namespace
}  // namespace kestrel::coder
