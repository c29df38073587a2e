// SoftExtended on every host: worked cases of the rules that are easy to get
// wrong, generic model code over it, and digests of its results on a fixed
// stream of operands that pin them to the x87 unit's.
#include "model/soft_extended.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "arithmetic/operand_source.h"
#include "arithmetic/operation.h"
#include "arithmetic/x87_unit.h"

namespace kestrel::arithmetic_test {
namespace {

// The leading 1 of the significand is stored as an explicit bit, so 1 is X(kOne, kJ), and a
// nonzero exponent field without kJ is an unnormal, which the cases below expect to be treated as
// invalid. kQ is the next bit down: in a NaN it means quiet, and in a finite number it is worth
// half of kJ, so kJ | kQ reads as 1.5 at kOne and as 3 at kOne + 1.
constexpr std::uint64_t kJ = SoftExtended::kIntegerBit;
constexpr std::uint64_t kQ = SoftExtended::kQuietBit;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint16_t kOne = 0x3FFF;  // the exponent field of [1, 2)

// Bit 15 of signExponent is the sign and the other 15 bits are the exponent field. A finite value
// is significand x 2^(field - 0x3FFF - 63), except that field 0 has the scale of field 1.
// X(0xC000, kJ) is therefore -2.
constexpr SoftExtended X(std::uint16_t signExponent, std::uint64_t significand) {
  return SoftExtended::fromBits(signExponent, significand);
}
constexpr SoftExtended kDefaultNaN = X(0xFFFF, kJ | kQ);

// The tests compare results as this text and not with ==, because == holds between -0 and +0 and
// fails for a NaN against itself. It also puts the exact bits in the failure message.
std::string hex(SoftExtended x) { return describe(resultOf(x)); }

TEST(SoftExtendedTest, UsesTheTenByteLayoutOfTheX87Unit) {
  // Lowest byte first: eight bytes of significand, then two of sign and exponent. For 1 the
  // integer bit is the 0x80 in byte 7, and 0x3FFF follows as FF 3F. For -1.5 the next significand
  // bit adds 0x40 and the sign turns 3F into BF.
  const std::array<std::uint8_t, 10> one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(SoftExtended(1).bytes(), one);
  EXPECT_EQ(hex(SoftExtended::fromBytes(one)), hex(SoftExtended(1)));
  const std::array<std::uint8_t, 10> minusThreeHalves = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xBF};
  EXPECT_EQ(SoftExtended(-1.5).bytes(), minusThreeHalves);
}

struct ArithmeticCase {
  const char* what;
  // '+', '-' or '*'; the loop that runs the cases takes any other character as division.
  char operation;
  SoftExtended a;
  SoftExtended b;
  SoftExtended expected;
};

TEST(SoftExtendedTest, RoundsOnceToNearestEvenAtSixtyFourBits) {
  const SoftExtended one = X(kOne, kJ);
  const SoftExtended halfPlace = X(kOne - 64, kJ);  // half of 1's last place
  // Bit 31 is worth 2^(31 - 63) at this exponent. << binds tighter than |, so the shifted bit is
  // set beside kJ.
  const SoftExtended onePlusEpsilon = X(kOne, kJ | std::uint64_t{1} << 31);  // 1 + 2^-32
  // For 1 - 2^-65, the last place just below 1 is 2^-64, so the exact difference lies midway
  // between 1 - 2^-64, whose significand is odd, and 1, which is even and wins. For the denormal
  // that becomes normal, 2^63 - 1 units times 1 + 2^-63 is 2^63 - 2^-63 units, which rounds to
  // 2^63. That sets the integer bit, so the exponent field has to go from 0 to 1.
  const ArithmeticCase cases[] = {
      {"1 + half a place: tie, down to even", '+', one, halfPlace, one},
      {"odd + half a place: tie, up to even", '+', X(kOne, kJ | 1), halfPlace, X(kOne, kJ | 2)},
      {"1 + just over half a place", '+', one, X(kOne - 64, kJ | 1), X(kOne, kJ | 1)},
      {"all ones + half a place carries into the next binade", '+', X(kOne, kAllOnes), halfPlace,
       X(kOne + 1, kJ)},
      {"1 - 2^-65 ties after the shift into the lower binade", '-', one, X(kOne - 65, kJ), one},
      {"x - x is +0", '-', X(0xC000, kJ | 5), X(0xC000, kJ | 5), X(0, 0)},
      {"-0 + -0 is -0", '+', X(0x8000, 0), X(0x8000, 0), X(0x8000, 0)},
      {"-0 + +0 is +0", '+', X(0x8000, 0), X(0, 0), X(0, 0)},
      {"1 / 3", '/', one, X(kOne + 1, kJ | kQ), X(kOne - 2, 0xAAAAAAAAAAAAAAAB)},
      {"(1 + 2^-32)^2 = 1 + 2^-31 + 2^-64: tie, down", '*', onePlusEpsilon, onePlusEpsilon,
       X(kOne, kJ | std::uint64_t{1} << 32)},
      {"(1 + 2^-32)(1 + 2^-32 + 2^-63): over the tie, up", '*', onePlusEpsilon,
       X(kOne, kJ | std::uint64_t{1} << 31 | 1), X(kOne, kJ | std::uint64_t{1} << 32 | 2)},
      {"largest + largest overflows to infinity", '+', X(0x7FFE, kAllOnes), X(0x7FFE, kAllOnes),
       X(0x7FFF, kJ)},
      {"smallest normal / 2 is a denormal", '/', X(1, kJ), SoftExtended(2), X(0, kQ)},
      {"smallest denormal / 2: tie, down to 0", '/', X(0, 1), SoftExtended(2), X(0, 0)},
      {"3 smallest denormals / 2: tie, up to 2", '/', X(0, 3), SoftExtended(2), X(0, 2)},
      {"a denormal result that rounds up leaves as the smallest normal", '*', X(0, kAllOnes >> 1),
       X(kOne, kJ | 1), X(1, kJ)},
      {"a pseudo-denormal is read as the value of its bits", '*', X(0, kJ | 1), one, X(1, kJ | 1)},
      {"1 / 0 is infinity", '/', one, X(0, 0), X(0x7FFF, kJ)},
      {"-1 / +0 is minus infinity", '/', -one, X(0, 0), X(0xFFFF, kJ)},
      {"0 / 0 is the default NaN", '/', X(0, 0), X(0x8000, 0), kDefaultNaN},
      {"inf - inf is the default NaN", '-', X(0x7FFF, kJ), X(0x7FFF, kJ), kDefaultNaN},
      {"0 x inf is the default NaN", '*', X(0x8000, 0), X(0x7FFF, kJ), kDefaultNaN},
      {"an unnormal makes the default NaN, even beside a NaN", '+', X(kOne, 1),
       X(0x7FFF, kJ | kQ | 1), kDefaultNaN},
      {"a pseudo-infinity is invalid", '*', X(0x7FFF, 0), one, kDefaultNaN},
      {"a signaling NaN is quieted", '*', X(0x7FFF, kJ | 5), one, X(0x7FFF, kJ | kQ | 5)},
      {"a quiet NaN wins over a signaling one with a larger significand", '+',
       X(0x7FFF, kJ | kQ | 1), X(0xFFFF, kJ | 5), X(0x7FFF, kJ | kQ | 1)},
      {"of two quiet NaNs the larger significand", '/', X(0x7FFF, kJ | kQ | 1),
       X(0xFFFF, kJ | kQ | 2), X(0xFFFF, kJ | kQ | 2)},
      {"of two equal significands the positive NaN", '-', X(0xFFFF, kJ | kQ | 1),
       X(0x7FFF, kJ | kQ | 1), X(0x7FFF, kJ | kQ | 1)},
      {"a NaN keeps its sign through a difference", '-', one, X(0xFFFF, kJ | kQ | 7),
       X(0xFFFF, kJ | kQ | 7)},
  };
  for (const ArithmeticCase& c : cases) {
    SoftExtended r;
    switch (c.operation) {
      case '+': r = c.a + c.b; break;
      case '-': r = c.a - c.b; break;
      case '*': r = c.a * c.b; break;
      default: r = c.a / c.b; break;
    }
    EXPECT_EQ(hex(r), hex(c.expected)) << c.what;
  }
}

TEST(SoftExtendedTest, StoresToBinary64WithOneRoundingFromTheSixtyFourBitValue) {
  struct Case {
    const char* what;
    SoftExtended x;
    std::uint64_t expected;
  };
  const int k1075 = kOne - 1075;  // exponent field of 2^-1075, half binary64's smallest subnormal
  // The store cuts 64 bits to 53, so for a normal result bit 10 is half a place: alone it is a
  // tie, and a lower bit beside it tips the value up. Clearing 0x3FF leaves a tie on an odd
  // significand, which overflows; clearing 0x400 leaves less than half. Subnormals lose more bits,
  // in the same single rounding: 2^-1075 (1 + 2^-63) cut to 53 bits first would become a plain tie
  // and end as 0, not 1.
  const Case cases[] = {
      {"1 + 2^-53: tie, down to even", X(kOne, kJ | 1 << 10), 0x3FF0000000000000},
      {"1 + 2^-53 + 2^-63: over the tie", X(kOne, kJ | 1 << 10 | 1), 0x3FF0000000000001},
      {"1 + 3 x 2^-53: tie, up to even", X(kOne, kJ | 3 << 10), 0x3FF0000000000002},
      {"largest binary64 + half a place overflows",
       X(kOne + 1023, kAllOnes & ~std::uint64_t{0x3FF}), 0x7FF0000000000000},
      {"just below it stays the largest", X(kOne + 1023, kAllOnes & ~std::uint64_t{0x400}),
       0x7FEFFFFFFFFFFFFF},
      {"2^-1075: tie, down to 0", X(k1075, kJ), 0},
      {"2^-1075 (1 + 2^-63) rounds once, up to 2^-1074", X(k1075, kJ | 1), 1},
      {"3 x 2^-1075: tie, up to 2 x 2^-1074", X(k1075 + 1, kJ | kQ), 2},
      {"a subnormal that rounds up to the smallest normal", X(kOne - 1023, kAllOnes),
       0x0010000000000000},
      {"an extended denormal is -0 in binary64", X(0x8000, 1), 0x8000000000000000},
      {"a signaling NaN is quieted and keeps its top fraction bits",
       X(0xFFFF, kJ | std::uint64_t{0xABC} << 11 | 5), 0xFFF8000000000ABC},
      {"an unsupported value stores the default NaN", X(kOne, 5), 0xFFF8000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(resultOf(static_cast<double>(c.x))), describe({c.expected, 0})) << c.what;
  }
  // An operation and a store round twice: 1 + 2^-53 + 2^-70 is 1 + 2^-53 at
  // 64 bits, a tie that goes to 1, where one rounding would give 1 + 2^-52.
  EXPECT_EQ(static_cast<double>(X(kOne, kJ | 1 << 10) + X(kOne - 70, kJ)), 1.0);
}

TEST(SoftExtendedTest, RoundsToIntegersAsLrintDoes) {
  // The answer for NaN, infinity, unsupported operands and values that round outside int64. It is
  // also the correct result for -2^63, so the result alone can't tell these apart.
  constexpr auto kIndefinite = std::numeric_limits<std::int64_t>::min();
  // The int64 maximum has 63 bits and is held exactly, so it must come back unchanged. At kOne +
  // 62 the last place is 1/2, so all ones is midway between the odd 2^63 - 1 and the even 2^63,
  // which int64 can't hold. The range therefore has to be judged on the rounded value, not on the
  // operand.
  const struct {
    SoftExtended x;
    std::int64_t expected;
  } cases[] = {
      {SoftExtended(2.5), 2},
      {SoftExtended(3.5), 4},
      {SoftExtended(-2.5), -2},
      {SoftExtended(0.5), 0},
      {X(kOne - 1, kJ | 1), 1},  // 0.5 + 2^-64
      {SoftExtended(-0.5), 0},
      {X(0, 12345), 0},
      {SoftExtended(std::numeric_limits<std::int64_t>::max()),
       std::numeric_limits<std::int64_t>::max()},
      {X(kOne + 62, kAllOnes), kIndefinite},  // 2^63 - 1/2: tie, up to 2^63
      {X(kOne + 63, kJ), kIndefinite},
      {X(0x8000 | (kOne + 63), kJ), kIndefinite},  // -2^63, the same bits
      {X(0x7FFF, kJ), kIndefinite},
      {X(0x7FFF, kJ | kQ), kIndefinite},
      {X(kOne, 1), kIndefinite},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::roundToNearestInteger(c.x), c.expected) << hex(c.x);
  }
}

TEST(SoftExtendedTest, ComparesAsTheUnitDoes) {
  const SoftExtended one = SoftExtended(1);
  const struct {
    const char* what;
    SoftExtended a;
    SoftExtended b;
    // All six are listed because >= can't be had by negating <: for unordered operands both are
    // false and only != holds.
    bool less, lessEqual, greater, greaterEqual, equal, notEqual;
  } cases[] = {
      {"1 < 1 + ulp", one, X(kOne, kJ | 1), true, true, false, false, false, true},
      {"-1 > -2", -one, SoftExtended(-2), false, false, true, true, false, true},
      {"-0 == +0", X(0x8000, 0), X(0, 0), false, true, false, true, true, false},
      {"-0 < a denormal", X(0x8000, 0), X(0, 1), true, true, false, false, false, true},
      {"a pseudo-denormal equals the normal of its value", X(0, kJ | 1), X(1, kJ | 1), false, true,
       false, true, true, false},
      {"infinity > largest", X(0x7FFF, kJ), X(0x7FFE, kAllOnes), false, false, true, true, false,
       true},
      {"NaN is unordered", X(0x7FFF, kJ | kQ), one, false, false, false, false, false, true},
      {"an unnormal is unordered, even with itself", X(kOne, 1), X(kOne, 1), false, false, false,
       false, false, true},
  };
  for (const auto& c : cases) {
    // Equality goes by value, not by bits: an operator that compared the patterns first would fail
    // the -0, pseudo-denormal and unnormal cases.
    EXPECT_EQ(relationsOf(c.a<c.b, c.a <= c.b, c.a> c.b, c.a >= c.b, c.a == c.b, c.a != c.b),
              relationsOf(c.less, c.lessEqual, c.greater, c.greaterEqual, c.equal, c.notEqual))
        << c.what;
  }
}

// A context weight as the estimator writes it, over any working type.
template <class W>
double contextWeight(std::int32_t c1, std::int32_t d, std::int32_t r, float k, float o,
                     std::int32_t cap, bool diversity) {
  // Each step is rounded in W, so regrouping the terms would move the roundings and could change
  // the last bits. With c1 5, d 1, r 2, k 0.25, o 6 and a large cap, h0 is 4 x 6 / 5 + 1 = 5.8, h
  // is 5.8 / 7, q is 2.25 / 5.25 and the weight is about 0.0710204.
  const W recip = W(1) / static_cast<W>(c1);
  W h = W(1);
  if (diversity) {
    // A cap of 0 does not switch the limit off: m becomes 0. With c1 30, d 2 and o 0.15, h0 is
    // then -2 x 0.15 / 30 + 1 = 0.99.
    const std::int32_t m = c1 < cap ? c1 : cap;
    W h0 = static_cast<W>(m) - static_cast<W>(d);
    h0 = h0 * static_cast<W>(o);
    h0 = h0 * recip;
    h0 = h0 + W(1);
    // Written as a negated >= so that a NaN, which is unordered, also becomes 0; h0 < W(0) would
    // let it through. Small counts reach the clamp too: c1 1, d 9 and o 2 give -15.
    if (!(h0 >= W(0))) h0 = W(0);
    h = h0 / (static_cast<W>(o) + W(1));
  }
  const W q = (static_cast<W>(k) + static_cast<W>(r)) / (static_cast<W>(c1) + static_cast<W>(k));
  return static_cast<double>(recip * (h * q));
}

// The order credit's test of an unrounded estimate against a stored best.
template <class W>
bool beatsStored(std::uint32_t childCount, std::int32_t c1, double best) {
  // The reciprocal is narrowed to double and then widened again, so its binary64 error stays in
  // the product. For c1 10, f is slightly above 1/10 and 5 x f is 0.5 + 2^-55.
  const double f = static_cast<double>(W(1) / static_cast<W>(c1));
  // The product has to stay in W: 2^-55 is a quarter of binary64's last place at 0.5, so narrowing
  // would give exactly 0.5 and the comparison would be false.
  return static_cast<W>(childCount) * static_cast<W>(f) > static_cast<W>(best);
}

// The first tolerance, 1e-10, is tight enough to tell 0.28f from an exact 0.28, whose weight is
// about 7e-10 lower.
TEST(SoftExtendedTest, RunsTheEstimatorsArithmeticAsWritten) {
  // Second byte: k = 0.28, one context, no diversity: q = 0.28 / 1.28.
  EXPECT_NEAR(contextWeight<SoftExtended>(1, 1, 0, 0.28f, 0, 0, false), 0.2187500007, 1e-10);
  // The three contexts of a worked example.
  EXPECT_NEAR(contextWeight<SoftExtended>(99, 4, 20, 1.0f, 2.0f, 550, true), 0.00206408, 5e-9);
  EXPECT_NEAR(contextWeight<SoftExtended>(30, 2, 5, 0.2f, 0.15f, 0, true), 0.00494097, 5e-9);
  EXPECT_NEAR(contextWeight<SoftExtended>(5, 1, 2, 0.25f, 6.0f, 999999, true), 0.0710204, 5e-8);
  // 5 x binary64(1/10) is above 0.5 at 64 bits and equal to it at 53.
  EXPECT_TRUE(beatsStored<SoftExtended>(5, 10, 0.5));
  EXPECT_FALSE(beatsStored<double>(5, 10, 0.5));
#if KESTREL_TEST_HAVE_X87
  // long double arithmetic follows the unit's current precision setting, so this has to come
  // before the first long double operation.
  setX87Mode();
  EXPECT_TRUE(beatsStored<long double>(5, 10, 0.5));
  const float priors[] = {0.28f, 1.0f, 0.0f, 999.0f};
  const float strengths[] = {2.0f, 0.15f, 6.0f};
  int compared = 0;
  // 429 values of c1, 3 of d, 4 of k and 3 of o make 15,444 comparisons. They put c1 on both sides
  // of the cap of 40 and, where d is well above c1, reach the clamp to 0.
  for (std::int32_t c1 = 1; c1 < 3000; c1 += 7) {
    for (std::int32_t d = 1; d <= 9; d += 4) {
      for (const float k : priors) {
        for (const float o : strengths) {
          const std::int32_t r = c1 / 3;
          const double soft = contextWeight<SoftExtended>(c1, d, r, k, o, 40, true);
          const double unit = contextWeight<long double>(c1, d, r, k, o, 40, true);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(soft), std::bit_cast<std::uint64_t>(unit))
              << "c1 " << c1 << " d " << d << " k " << k << " o " << o;
          ++compared;
        }
      }
    }
  }
  // Guards against loops cut so short that the agreement would mean little.
  EXPECT_GT(compared, 10000);
#endif
}

TEST(SoftExtendedTest, DescribesItselfAsTheX87Format) {
  using Limits = std::numeric_limits<SoftExtended>;
  // By the numeric_limits convention max_exponent is one above the exponent of the largest value,
  // which lies just below 2^16384.
  static_assert(Limits::digits == 64 && Limits::max_exponent == 16384);
  EXPECT_EQ(hex(Limits::max()), "7ffe:ffffffffffffffff");
  EXPECT_EQ(hex(Limits::denorm_min()), "0000:0000000000000001");
  EXPECT_EQ(hex(SoftExtended(1) + Limits::epsilon()), "3fff:8000000000000001");
#if KESTREL_TEST_HAVE_X87
  using Unit = std::numeric_limits<long double>;
  EXPECT_EQ(hex(Limits::min()), hex(fromLongDouble(Unit::min())));
  EXPECT_EQ(hex(Limits::lowest()), hex(fromLongDouble(Unit::lowest())));
  EXPECT_EQ(hex(Limits::infinity()), hex(fromLongDouble(Unit::infinity())));
  EXPECT_EQ(hex(Limits::quiet_NaN()), hex(fromLongDouble(Unit::quiet_NaN())));
  EXPECT_EQ(hex(Limits::epsilon()), hex(fromLongDouble(Unit::epsilon())));
  static_assert(Limits::min_exponent == Unit::min_exponent &&
                Limits::max_exponent10 == Unit::max_exponent10 &&
                Limits::digits10 == Unit::digits10);
#endif
}

// Digests of the results on 200,000 operands per operation (seed 2024),
// taken from the x87 unit. They carry the differential test to hosts that
// have no x87 unit: the same operands (OperandSource draws integers only)
// must give the same bits there. On x86 the unit is asked again, so a
// digest cannot drift from what the hardware computes.
constexpr std::uint64_t kDigestSeed = 2024;
// Part of what the digests pin: a change to the count, the seed or the numbers OperandSource draws
// means taking the digests from the unit again.
constexpr int kDigestOperands = 200'000;

std::uint64_t digestOf(Operation operation, Result (*evaluate)(Operation, const Operands&)) {
  // A fresh source on each call gives softResult and x87Result the same operands. The seed
  // includes the operation's enum value, so renumbering Operation changes the streams and with
  // them the digests.
  OperandSource source(kDigestSeed * 64 + static_cast<std::uint64_t>(operation));
  std::uint64_t h = 0xCBF29CE484222325u;
  for (int i = 0; i < kDigestOperands; ++i) {
    // Both words of the result are mixed in, low first, by an xor and a multiply that wraps at 64
    // bits, so order counts as well as content. A wrong digest shows that some result differs, not
    // which one.
    const Result r = evaluate(operation, source.next(operation));
    h = (h ^ r.low) * 0x100000001B3u;
    h = (h ^ r.high) * 0x100000001B3u;
  }
  return h;
}

TEST(SoftExtendedTest, MatchesTheDigestsOfTheX87Unit) {
  // The entries follow the order of kOperations, since the loop uses one index for both. The
  // static_assert compares only the lengths and won't notice two swapped entries; the digest
  // checks will.
  const std::uint64_t expected[] = {
      0x714d439420ff872cu,  // sum
      0xb1dd49520071351eu,  // difference
      0xc1ad8996ddb95ce9u,  // product
      0xda3f473d9517c1cbu,  // quotient
      0x0c01d810347c7b0bu,  // compare
      0x8addbc9f8943fa92u,  // to_double
      0xe3d632a6e862b445u,  // round_to_integer
      0x4398969a4f3d9751u,  // from_int32
      0xa78f510d51794a3du,  // from_uint32
      0x467832cc01481bfeu,  // from_int64
      0x3cc9351e8c061f4du,  // from_uint64
      0x80dfc767b0bca7d4u,  // from_float
      0xeba162ec333ad5f0u,  // from_double
  };
  static_assert(std::size(expected) == kOperations.size());
#if KESTREL_TEST_HAVE_X87
  setX87Mode();
#endif
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    const OperationInfo& info = kOperations[i];
    const std::uint64_t soft = digestOf(info.operation, softResult);
    // If this fails while the check on the unit passes, SoftExtended differs from the hardware. If
    // both fail, look first at the operands, the hashing and the table.
    EXPECT_EQ(soft, expected[i]) << info.name;
#if KESTREL_TEST_HAVE_X87
    EXPECT_EQ(digestOf(info.operation, x87Result), expected[i]) << info.name << " on the x87 unit";
#endif
  }
}

}  // namespace
}  // namespace kestrel::arithmetic_test
