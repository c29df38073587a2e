// addRepeated against the one-by-one loop, on generated cases that reach
// every branch: sums from zero, ties to even, addends absorbed below half an
// ulp, runs crossing binade edges, and long runs inside one binade.
#include "model/repeated_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace kestrel::model {
namespace {

template <class W>
bool sameBits(W a, W b) {
  // x87 extended values carry 10 bytes of data; the rest is padding.
  constexpr std::size_t kBytes = std::numeric_limits<W>::digits == 64 ? 10 : sizeof(W);
  return std::memcmp(&a, &b, kBytes) == 0;
}

template <class W>
class RepeatedSumTest : public ::testing::Test {};
using WorkingTypes = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(RepeatedSumTest, WorkingTypes);

TYPED_TEST(RepeatedSumTest, HandPickedRunsMatchOneByOne) {
  using W = TypeParam;
  constexpr int p = std::numeric_limits<W>::digits;
  const W ulpOfOne = std::ldexp(W(1), 1 - p);
  struct Case {
    W accumulator, addend;
    std::uint32_t count;
  };
  const Case cases[] = {
      {W(0), W(0.1), 256},                            // from zero, many edges
      {W(0), std::ldexp(W(3), -20), 255},             // from zero, exact all the way
      {W(1), ulpOfOne / 2, 200},                      // a tie at every step: stays at 1
      {W(1) + ulpOfOne, ulpOfOne / 2, 200},           // odd start: one step up, then even
      {W(1), ulpOfOne * W(1.5), 256},                 // ties between 1 and 2 ulps
      {W(1), ulpOfOne / 4, 256},                      // absorbed
      {W(2) - 8 * ulpOfOne, ulpOfOne * W(0.75), 40},  // runs into the edge at 2
      {W(1), W(0.25) - ulpOfOne, 9},                  // crosses with a large addend
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.addend));
    const W fast = addRepeated(c.accumulator, c.addend, c.count);
    const W plain = addRepeatedOneByOne(c.accumulator, c.addend, c.count);
    EXPECT_TRUE(sameBits(fast, plain))
        << static_cast<double>(fast) << " vs " << static_cast<double>(plain);
  }
}

TYPED_TEST(RepeatedSumTest, GeneratedRunsMatchOneByOne) {
  using W = TypeParam;
  std::mt19937_64 random(20261230);
  std::uniform_real_distribution<double> unit(0.5, 1.0);
  int mismatches = 0;
  for (int i = 0; i < 400000; ++i) {
    const int accumulatorExponent = static_cast<int>(random() % 80) - 40;
    const int addendExponent = accumulatorExponent - static_cast<int>(random() % 70);
    W accumulator =
        random() % 8 == 0 ? W(0) : std::ldexp(static_cast<W>(unit(random)), accumulatorExponent);
    W addend = std::ldexp(static_cast<W>(unit(random)), addendExponent);
    // Short significands make ties and exact sums common.
    if (random() % 3 == 0) {
      accumulator = std::ldexp(std::round(std::ldexp(accumulator, 10 - accumulatorExponent)),
                               accumulatorExponent - 10);
    }
    if (random() % 4 == 0) {
      addend = std::ldexp(std::round(std::ldexp(addend, 3 - addendExponent)), addendExponent - 3);
    }
    // The estimator's addends are stored binary64 values.
    if (random() % 2 == 0) addend = static_cast<W>(static_cast<double>(addend));
    const auto count = static_cast<std::uint32_t>(random() % 300);
    const W fast = addRepeated(accumulator, addend, count);
    const W plain = addRepeatedOneByOne(accumulator, addend, count);
    if (!sameBits(fast, plain) && ++mismatches <= 5) {
      ADD_FAILURE() << "accumulator " << static_cast<double>(accumulator) << " addend "
                    << static_cast<double>(addend) << " count " << count;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kestrel::model
