// OperandSource: the families of operands, one builder per operation.
#include "arithmetic/operand_source.h"

#include <algorithm>
#include <bit>

namespace kestrel::arithmetic_test {

namespace {

// Draws random operands for testing SoftExtended, weighted towards the places where rounding and
// special values are decided. next() picks the builder for an operation, and the builder draws one
// of its families, such as arbitrary encodings, ties and their neighbours, binade edges, denormal
// or overflowing results, runs of equal bits, or values computed from counts and weights. Builders
// may choose exponent fields out of range and leave value() to bend them. The randomness comes
// from bits(), so a draw added or moved changes the operands that follow it for the same seed.
__extension__ typedef unsigned __int128 Wide;

constexpr int kBias = SoftExtended::kBias;
// The field above this one, 0x7FFF, belongs to infinities and NaNs.
constexpr int kLargestNormal = 0x7FFE;
constexpr std::uint64_t kJ = SoftExtended::kIntegerBit;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// A shift by 64 is undefined, hence the separate case. lowMask(3) is 7 and lowMask(0) is 0.
constexpr std::uint64_t lowMask(int n) { return n >= 64 ? kAllOnes : (std::uint64_t{1} << n) - 1; }

// x^-1 modulo 2^64 for an odd x: each Newton step doubles the bits that are
// right, and x itself is right to 3 bits.
constexpr std::uint64_t inverseModulo64(std::uint64_t x) {
  std::uint64_t y = x;
  // The 3 right bits become 6, 12, 24, 48 and then 96, so five steps cover 64 bits and four would
  // not.
  for (int i = 0; i < 5; ++i) y *= 2 - x * y;
  return y;
}
static_assert(inverseModulo64(12345) * 12345 == 1);

// Priors, diversity strengths and caps of the sizes the tables hold.
constexpr float kPriors[] = {0.28f, 1.0f, 0.2f, 0.25f, 999.0f, 0.0f, 0.5f, 3.0f, 0.12f};
constexpr float kStrengths[] = {2.0f, 0.15f, 6.0f, 3.0f, 0.5f, 1.25f};
constexpr std::uint32_t kCaps[] = {0, 550, 999999, 40};

}  // namespace

OperandSource::OperandSource(std::uint64_t seed) {
  // splitmix64 spreads the seed over the state.
  for (std::uint64_t& word : state_) {
    // The step gives each word a different input and the mixing below is one to one, so at most
    // one word can be zero. From a state of all zeros bits() would return nothing but 0.
    seed += 0x9E3779B97F4A7C15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    word = z ^ (z >> 31);
  }
}

// One step of xoshiro256**. The result comes from the state before it moves, and the xors must
// keep their order, as later ones read words that earlier ones have changed.
std::uint64_t OperandSource::bits() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

// Scales 64 random bits to 0..n-1 by taking the high half of a 128-bit product: bits of 2^63 with
// n = 10 give 5. An n of 0 gives 0.
std::uint64_t OperandSource::below(std::uint64_t n) {
  return static_cast<std::uint64_t>((Wide{bits()} * n) >> 64);
}

// Both ends are included, so between(-2, 2) is below(5) - 2. low must not exceed high, as the
// difference is taken as unsigned.
int OperandSource::between(int low, int high) {
  return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low) + 1));
}

// Fills 64 bits from the top with alternating runs of ones and zeros; four ones and sixty zeros
// give 0xF000000000000000. J may come out clear, so callers that need a normal significand set it.
std::uint64_t OperandSource::runs() {
  std::uint64_t x = 0;
  int filled = 0;
  bool one = coin();
  while (filled < 64) {
    const int longest = 64 - filled;
    const int length = std::min(longest, coin() ? between(1, 4) : between(1, 64));
    // A run of 64 can only be the first one, and shifting by 64 is undefined, so x is replaced by
    // 0 instead.
    x = (length == 64 ? 0 : x << length) | (one ? lowMask(length) : 0);
    filled += length;
    one = !one;
  }
  return x;
}

// A number of exactly `width` bits, the top one set and the rest random: width 3 gives 4 to 7.
// width must be 1 to 64, since 0 would shift by 64.
std::uint64_t OperandSource::widthBits(int width) {
  return (bits() >> (64 - width)) | std::uint64_t{1} << (width - 1);
}

// significand x 2^(exponentField - bias - 63) for a significand with J set:
// an exponent below 1 gives the denormal (truncated), one above the largest
// normal the largest normal's.
SoftExtended OperandSource::value(const Encoding& e) {
  int exponentField = e.exponentField;
  const std::uint64_t significand = e.significand;
  const std::uint16_t sign = e.negative ? 0x8000 : 0;
  if (exponentField < 1) {
    // Field 0 has the scale of field 1, so the significand moves down one place for each step
    // below 1. Field -62 shifts by 63 and leaves the smallest denormal; -63 and lower give a zero
    // that keeps its sign.
    const int shift = 1 - exponentField;
    const std::uint64_t denormal = shift >= 64 ? 0 : significand >> shift;
    return SoftExtended::fromBits(sign, denormal);
  }
  // With this cap value() makes no infinity, so overflow has to come from the operation under
  // test.
  exponentField = std::min(exponentField, kLargestNormal);
  return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | exponentField), significand);
}

SoftExtended OperandSource::randomEncoding() {
  const std::uint64_t kind = below(100);
  const std::uint16_t sign = coin() ? 0x8000 : 0;
  struct Encoding {
    int field;
    std::uint64_t significand;
  };
  const auto make = [&](const Encoding& e) {
    return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | e.field), e.significand);
  };
  // The first 35 in 100 span the whole normal range, where two operands mostly lie too far apart
  // to affect each other; the next 35 stay within 80 binades of 1, where they often do.
  if (kind < 35) return make({between(1, kLargestNormal), normalSignificand()});
  if (kind < 70) return make({kBias + between(-80, 80), normalSignificand()});
  // The shift of at least 1 clears J and the low bit is forced on, so this is neither a
  // pseudo-denormal nor a zero.
  if (kind < 78) return make({0, (bits() >> between(1, 63)) | 1});  // denormal
  if (kind < 80) return make({0, normalSignificand()});             // pseudo-denormal
  if (kind < 84) return make({0, 0});                               // zero
  if (kind < 88) return make({0x7FFF, kJ});                         // infinity
  // A NaN needs a nonzero fraction below J, or it would read as an infinity; bit 0 or bit 40 makes
  // sure of it.
  if (kind < 96)
    return make(
        {0x7FFF, coin() ? normalSignificand() | 1 : normalSignificand() | std::uint64_t{1} << 40});
  // Unsupported: an unnormal, a pseudo-infinity or a pseudo-NaN.
  return make({between(1, 0x7FFF), coin() ? bits() & ~kJ : 0});
}

// Beside a NaN, often another NaN of the same significand, of either sign
// and either kind, where only the unit's order of preference decides.
SoftExtended OperandSource::partnerOfNaN(SoftExtended nan) {
  if (coin()) return randomEncoding();
  std::uint64_t significand = nan.significand();
  if (coin()) significand ^= SoftExtended::kQuietBit;
  // Flipping the quiet bit can leave J alone, which is the encoding of an infinity; the low bit
  // keeps it a NaN.
  if (significand == kJ) significand |= 1;
  return SoftExtended::fromBits(static_cast<std::uint16_t>(0x7FFF | (coin() ? 0x8000 : 0)),
                                significand);
}

// A shift of 0 may leave J set, which makes a pseudo-denormal, and a large shift may leave zero.
SoftExtended OperandSource::denormal() {
  const bool negative = coin();
  const std::uint64_t significand = bits() >> between(0, 63);
  return SoftExtended::fromBits(negative ? 0x8000 : 0, significand);
}

SoftExtended OperandSource::normalNear(int exponentField, int spread) {
  return value({exponentField + between(-spread, spread), normalSignificand(), coin()});
}

// An integer from 1 to 2^24 - 1 with each bit width equally likely, so small counts are common. It
// is never zero, and callers divide by it.
SoftExtended OperandSource::count() {
  return SoftExtended(static_cast<std::uint32_t>(widthBits(between(1, 24))));
}

// The value is computed with SoftExtended's own operators, so a change in its arithmetic can
// change this operand as well as the result under test.
double OperandSource::weight() {
  const auto c1 = static_cast<std::uint32_t>(widthBits(between(1, 24)));
  const SoftExtended k = kPriors[below(std::size(kPriors))];
  const SoftExtended o = kStrengths[below(std::size(kStrengths))];
  const std::uint32_t cap = kCaps[below(std::size(kCaps))];
  const SoftExtended r = static_cast<std::uint32_t>(below(c1 + std::uint64_t{1}));
  const SoftExtended d = static_cast<std::uint32_t>(1 + below(std::min(c1, 256u)));
  const SoftExtended recip = SoftExtended(1) / SoftExtended(c1);
  SoftExtended h0 = (SoftExtended(std::min(c1, cap)) - d) * o * recip + SoftExtended(1);
  // The negated test catches a NaN as well as a negative. With c1 = 4, cap = 0, d = 3 and o = 2,
  // h0 is (0 - 3) x 2 / 4 + 1 = -0.5 and becomes 0.
  if (!(h0 >= SoftExtended(0))) h0 = SoftExtended(0);
  const SoftExtended h = h0 / (o + SoftExtended(1));
  const SoftExtended q = (k + r) / (SoftExtended(c1) + k);
  return static_cast<double>(recip * (h * q));
}

SoftExtended OperandSource::term() {
  const SoftExtended c = count();
  return c * SoftExtended(weight());
}

double OperandSource::mass() {
  const std::uint64_t i = below(std::uint64_t{1} << 26);
  // escapes runs from 1 to i + 1, so the floor is above 0 and at most 1/1024. The terms added
  // later aren't negative, so a mass is never zero.
  const SoftExtended escapes = 1 + below(i + 1);
  const double floor =
      static_cast<double>(escapes * SoftExtended(0.0009765625) / SoftExtended(i + 1));
  double m = floor;
  for (int terms = between(0, 3); terms > 0; --terms) {
    // The sum is rounded to a double after each term, not once at the end.
    m = static_cast<double>(term() + SoftExtended(m));
  }
  return m;
}

// Half the totals are plain values from 2^-12 up to 2^10; the others are a mass times 200 to 256
// with one to six more masses added. Both kinds are positive, which the quotients that divide by a
// total rely on.
SoftExtended OperandSource::total() {
  if (coin()) return value({kBias + between(-12, 9), normalSignificand(), false});
  const SoftExtended floor = mass();
  SoftExtended t = floor * SoftExtended(between(200, 256));
  for (int terms = between(1, 6); terms > 0; --terms) t = t + SoftExtended(mass());
  return t;
}

// Serves sums, differences and part of the comparisons. In most families the two signs are drawn
// apart, so either operation meets both true additions and true subtractions.
Operands OperandSource::sumOperands() {
  switch (between(0, 7)) {
    case 0: {  // random encodings, half of them within reach of each other
      const SoftExtended a = randomEncoding();
      if (a.isNaN()) return {a, partnerOfNaN(a)};
      // An infinity or a NaN has no exponent to stay near. For the rest, a gap of up to 70 exceeds
      // the 64 bits of a significand, so b ranges from overlapping a to merely tilting its
      // rounding.
      const bool near = coin() && a.signExponent() % 0x8000 != 0x7FFF;
      return {a, near ? normalNear(a.signExponent() & 0x7FFF, 70) : randomEncoding()};
    }
    case 1: {  // the model's: a running total or a term, plus a stored mass
      const SoftExtended a = coin() ? total() : term();
      return {a, SoftExtended(mass())};
    }
    case 2: {  // the bits of b below a's last place are exactly half of it, or beside
      // Starting at 80 keeps field - gap at 14 or more, so value() doesn't shift b and lose the
      // low bits set below.
      const int field = between(80, kLargestNormal - 80);
      const int gap = between(1, 66);
      std::uint64_t b = normalSignificand();
      if (gap <= 64) {
        // The lowest `gap` bits of b lie below a's last place. With gap = 3 they become 100,
        // exactly half of it, and the nudge moves them to between 010 and 110. At gaps of 65 and
        // 66 all of b is below the half, so it stays as drawn.
        b = (b & ~lowMask(gap)) | std::uint64_t{1} << (gap - 1);
        const std::uint64_t nudged = b + static_cast<std::uint64_t>(between(-2, 2));
        // A nudge that borrows from J or carries past it leaves no normal significand, so the
        // exact tie is kept.
        if ((nudged & kJ) != 0) b = nudged;
      }
      return {value({field, normalSignificand(), coin()}), value({field - gap, b, coin()})};
    }
    case 3: {  // a result at a binade's edge
      const std::uint64_t edges[] = {kJ, kAllOnes, kAllOnes - below(1024), kJ + below(1024)};
      const int field = between(80, kLargestNormal - 1);
      const std::uint64_t b = coin() ? normalSignificand() : runs() | kJ;
      return {value({field, edges[below(4)], coin()}), value({field - between(0, 66), b, coin()})};
    }
    case 4: {  // denormal operands and results
      const auto tiny = [&] {
        // Fields 0 to 3 lie on both sides of the smallest normal, so results cross the border in
        // either direction.
        const int field = between(0, 3);
        return field == 0 ? denormal() : value({field, normalSignificand(), coin()});
      };
      return {tiny(), tiny()};
    }
    case 5: {  // overflow
      // Seven in eight pairs share a sign and can overflow as sums; the others have opposite signs
      // and can overflow as differences.
      const bool negative = coin();
      return {value({between(kLargestNormal - 2, kLargestNormal), normalSignificand(), negative}),
              value({between(kLargestNormal - 2, kLargestNormal), normalSignificand(),
                     below(8) == 0 ? !negative : negative})};
    }
    case 6: {  // runs of equal bits
      const int field = between(70, kLargestNormal - 70);
      return {value({field, runs() | kJ, coin()}),
              value({field + between(-66, 66), runs() | kJ, coin()})};
    }
    default: {  // near cancellation
      const SoftExtended a = normalNear(kBias, 2000);
      const int field = a.signExponent() & 0x7FFF;
      // The step is below 2^40, so with equal fields and opposing signs at least the top 24 bits
      // cancel, and the sum has to be shifted back up.
      const std::uint64_t step = below(std::uint64_t{1} << between(0, 40));
      std::uint64_t b = coin() ? a.significand() + step : a.significand() - step;
      // A step across the binade's edge clears J; a's own significand then gives full cancellation
      // when the fields are equal.
      if ((b & kJ) == 0) b = a.significand();
      return {a, value({field + between(-1, 1), b, coin()})};
    }
  }
}

Operands OperandSource::productOperands() {
  // Exponent fields whose sum lands the result near `resultField`.
  const auto pair = [&](const Significands& x) {
    // The two fields have to add up to resultField + kBias. For a result at 16383 that is 32766,
    // so a's field is 16383 plus an offset and b's is 16383 minus it. Significands that multiply
    // to 2 or more put the product one binade higher.
    const int aField =
        std::clamp((x.resultField + kBias) / 2 + between(-8000, 8000), 1, kLargestNormal);
    return Operands{value({aField, x.a, coin()}),
                    value({x.resultField + kBias - aField, x.b, coin()})};
  };
  const auto ordinaryResult = [&] {
    // One result in five may land anywhere from below the smallest denormal to past the largest
    // normal; the others stay within 200 binades of 1.
    return below(5) == 0 ? between(-70, kLargestNormal + 2) : kBias + between(-200, 200);
  };
  switch (between(0, 6)) {
    case 0: {
      const SoftExtended a = randomEncoding();
      if (a.isNaN()) return {a, partnerOfNaN(a)};
      if (coin() && !a.isNaN() && !a.isInfinity() && !a.isUnsupported() && !a.isZero()) {
        // Keeps a and solves for b's field, so that the product lands between 80 below the normal
        // range and 80 above it. A field of 0 counts as 1, the scale it has.
        const int target = between(-80, kLargestNormal + 80);
        const int field = std::max(1, static_cast<int>(a.signExponent() & 0x7FFF));
        return {a, value({target - field + kBias, normalSignificand(), coin()})};
      }
      return {a, randomEncoding()};
    }
    case 1:
      switch (between(0, 4)) {
        case 0: return {count(), SoftExtended(weight())};
        case 1: return {SoftExtended(4194304) / total(), SoftExtended(mass())};
        case 2: {
          const SoftExtended m = static_cast<std::uint32_t>(below(1000000));
          // m can be smaller than d, so the first factor may be negative or zero.
          const SoftExtended d = static_cast<std::uint32_t>(1 + below(256));
          return {m - d, SoftExtended(kStrengths[below(std::size(kStrengths))])};
        }
        case 3: return {SoftExtended(1) / count(), term()};
        default: return {count(), SoftExtended(static_cast<double>(SoftExtended(1) / count()))};
      }
    case 2: {
      // u (g bits) x v (64 bits) has exactly 64 + g bits when both start with
      // 11; choosing v's low g bits as target / u modulo 2^g makes the g bits
      // below the rounding position the target: half (a tie) or beside it.
      const int g = between(3, 62);
      // g is at least 3, so the two top bits and the low one are separate bits. The low one makes
      // u odd, without which it has no inverse modulo 2^64.
      const std::uint64_t u = widthBits(g) | std::uint64_t{3} << (g - 2) | 1;
      const std::uint64_t half = std::uint64_t{1} << (g - 1);
      std::uint64_t target;
      switch (between(0, 5)) {
        case 0: target = half; break;
        case 1: target = half + static_cast<std::uint64_t>(between(-3, 3)); break;
        case 2:
          target = below(std::uint64_t{1} << (g / 2));
          target = coin() ? half + target : half - target;
          break;
        case 3: target = below(4); break;               // just above a representable value
        case 4: target = lowMask(g) - below(4); break;  // just below one
        default: target = bits(); break;
      }
      // With g = 3, u is 7, which is its own inverse modulo 8. A target of 4 gives low = 28 mod 8
      // = 4, and 7 x 4 = 28 ends in 100, the tie.
      const std::uint64_t low = (target * inverseModulo64(u)) & lowMask(g);
      // g is at most 62, so the low bits leave alone the two top bits that fix the product's
      // length.
      const std::uint64_t v = ((bits() | std::uint64_t{3} << 62) & ~lowMask(g)) | low;
      const Operands x = pair({u << (64 - g), v, ordinaryResult()});
      return coin() ? x : Operands{x.b, x.a};
    }
    case 3: {  // a product at a binade's edge
      // (2^64 - 1) x 2^63 stays just below 2^127 while (2^64 - 1) x (2^63 + 1) passes it, so small
      // steps here decide which binade the product falls in.
      const std::uint64_t a = coin() ? kAllOnes - below(std::uint64_t{1} << between(0, 20)) : kJ;
      const std::uint64_t b = coin() ? kJ + below(std::uint64_t{1} << between(0, 20)) : kAllOnes;
      return pair({a, b, ordinaryResult()});
    }
    case 4: {  // denormal results, or denormal operands
      if (coin()) return pair({normalSignificand(), normalSignificand(), between(-70, 3)});
      // The upper end lies past the largest normal and is capped by value(); a large factor brings
      // the tiny one back into the normal range.
      return {denormal(), value({kBias + between(-10, 16450), normalSignificand(), coin()})};
    }
    case 5:
      return pair({normalSignificand(), normalSignificand(),
                   between(kLargestNormal - 3, kLargestNormal + 2)});
    default: return pair({runs() | kJ, runs() | kJ, ordinaryResult()});
  }
}

Operands OperandSource::quotientOperands() {
  const auto pair = [&](const Significands& x) {
    // Here b's field is drawn and a's follows, from resultField = aField - bField + kBias. The
    // quotient falls one binade lower when a has the smaller significand.
    const int bField = std::clamp(kBias + between(-8000, 8000), 1, kLargestNormal);
    return Operands{value({x.resultField - kBias + bField, x.a, coin()}),
                    value({bField, x.b, coin()})};
  };
  const auto ordinaryResult = [&] {
    return below(5) == 0 ? between(-70, kLargestNormal + 2) : kBias + between(-200, 200);
  };
  switch (between(0, 7)) {
    case 0: {
      const SoftExtended a = randomEncoding();
      const SoftExtended b = a.isNaN() ? partnerOfNaN(a) : randomEncoding();
      // For half of the ordinary divisors the numerator is replaced by one that aims the quotient
      // at a drawn field, from 80 below the normal range to 80 above.
      if (coin() && !b.isNaN() && !b.isInfinity() && !b.isUnsupported() && !b.isZero()) {
        const int field = std::max(1, static_cast<int>(b.signExponent() & 0x7FFF));
        return {
            value({between(-80, kLargestNormal + 80) - kBias + field, normalSignificand(), coin()}),
            b};
      }
      return {a, b};
    }
    case 1:
      switch (between(0, 4)) {
        case 0: return {SoftExtended(1), count()};
        case 1: return {SoftExtended(4194304), total()};
        case 2: {
          const SoftExtended k = kPriors[below(std::size(kPriors))];
          const SoftExtended c1 = count();
          // c1 is at least 1 and no prior is negative, so the divisor is above zero.
          return {k + SoftExtended(static_cast<std::uint32_t>(below(1u << 16))), c1 + k};
        }
        case 3: {
          const SoftExtended escapes = static_cast<std::uint32_t>(1 + below(1u << 26));
          return {escapes * SoftExtended(0.0009765625),
                  SoftExtended(std::uint64_t{1} + below(std::uint64_t{1} << 31))};
        }
        default: {
          const SoftExtended o = kStrengths[below(std::size(kStrengths))];
          const SoftExtended m = static_cast<std::int32_t>(between(-300, 300));
          const SoftExtended h0 = m * o / count() + SoftExtended(1);
          return {h0, o + SoftExtended(1)};
        }
      }
    case 2: {
      // a x 2^64 = b x m + r with m odd of 65 bits and r small: the quotient
      // is m + r / b, beside the midpoint m of two 64-bit neighbours. m is
      // the one value in [2^64, 2^65) with b x m = -r modulo 2^64.
      for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t b = normalSignificand() | 1;
        // An odd r with an odd b forces m to be odd, which makes its 65 bits a midpoint. An odd r
        // is also never zero, so the quotient falls beside the tie, on the side given by r's sign.
        const std::int64_t magnitude =
            coin() ? 2 * between(0, 2) + 1
                   : static_cast<std::int64_t>(widthBits(between(1, 40)) | 1);
        const std::int64_t r = coin() ? magnitude : -magnitude;
        // m is 2^64 + m0: its top bit is fixed, and only the low 64 bits are solved for.
        const std::uint64_t m0 = (0 - static_cast<std::uint64_t>(r)) * inverseModulo64(b);
        const Wide high = Wide{b} << 64;
        const Wide product = high + Wide{b} * m0;
        if (product < high) continue;  // b x m passed 2^128: a would not fit
        const Wide numerator = r >= 0 ? product + Wide{static_cast<std::uint64_t>(r)}
                                      : product - Wide{static_cast<std::uint64_t>(-r)};
        const auto a = static_cast<std::uint64_t>(numerator >> 64);
        // Taking r away can bring the numerator below 2^127, and adding it can wrap past 2^128;
        // either leaves J clear in a and leads to another draw.
        if ((a & kJ) == 0 || static_cast<std::uint64_t>(numerator) != 0) continue;
        return pair({a, b, ordinaryResult()});
      }
      return pair({normalSignificand(), normalSignificand(), ordinaryResult()});
    }
    case 3: {  // exact quotients
      const int uWidth = between(1, 63);
      const std::uint64_t u = widthBits(uWidth);
      // The widths add up to at most 64, so u x v can't overflow and a / v is exactly u. With u =
      // 5 and v = 3, a is 15; the shifts below only change the scale.
      const std::uint64_t v = widthBits(between(1, 64 - uWidth));
      const std::uint64_t a = u * v;
      return pair({a << std::countl_zero(a), v << std::countl_zero(v), ordinaryResult()});
    }
    case 4: {  // quotients beside 1
      const std::uint64_t b = normalSignificand();
      const std::uint64_t step = below(std::uint64_t{1} << between(0, 12));
      std::uint64_t a = coin() ? b + step : b - step;
      // A step out of the binade clears J; equal significands then give a power of two exactly.
      if ((a & kJ) == 0) a = b;
      return pair({a, b, kBias + between(-1, 1)});
    }
    case 5: {  // denormal results, or denormal operands
      if (coin()) return pair({normalSignificand(), normalSignificand(), between(-70, 3)});
      const SoftExtended tiny = denormal();
      // Fields at the low end come out of value() as denormals or zeros, so division by zero can
      // occur here too.
      const SoftExtended other = value({kBias + between(-16450, 10), normalSignificand(), coin()});
      return coin() ? Operands{tiny, other} : Operands{other, tiny};
    }
    case 6:
      return pair({normalSignificand(), normalSignificand(),
                   between(kLargestNormal - 3, kLargestNormal + 2)});
    default: return pair({runs() | kJ, runs() | kJ, ordinaryResult()});
  }
}

Operands OperandSource::compareOperands() {
  switch (between(0, 4)) {
    case 0: return sumOperands();
    case 1: {  // equal values, in one encoding or in two
      const SoftExtended a = randomEncoding();
      // Zeros of opposite signs differ in encoding but compare equal.
      if (a.isZero()) return {a, -a};
      if ((a.signExponent() & 0x7FFF) == 0 && (a.significand() & kJ) != 0) {
        return {a, SoftExtended::fromBits(static_cast<std::uint16_t>(a.signExponent() | 1),
                                          a.significand())};  // pseudo-denormal and normal
      }
      // When a is a NaN this pair is unordered, although both sides are identical.
      return {a, a};
    }
    case 2: {  // neighbours
      const SoftExtended a = normalNear(kBias, 300);
      const std::uint64_t s = a.significand();
      const std::uint16_t se = a.signExponent();
      // The value just below a power of two has the next lower field and a significand of all
      // ones.
      if (s == kJ && coin()) {
        return {a, SoftExtended::fromBits(static_cast<std::uint16_t>(se - 1), kAllOnes)};
      }
      // From all ones the step goes down, since adding 1 would wrap to 0 and lose J.
      return {a, SoftExtended::fromBits(se, s == kAllOnes ? s - 1 : s + 1)};
    }
    case 3: {  // an unrounded estimate against a stored best
      const SoftExtended f = static_cast<double>(SoftExtended(1) / count());
      const SoftExtended v = count() * f;
      if (below(4) == 0) {
        // As a double, a tenth is slightly too large. Five times it is above 0.5 in 64 bits but
        // exactly 0.5 once rounded to 53, so the comparison depends on the product staying
        // unrounded.
        const SoftExtended tenth = static_cast<double>(SoftExtended(1) / SoftExtended(10));
        return {SoftExtended(5) * tenth, SoftExtended(0.5)};
      }
      return {v, coin() ? SoftExtended(static_cast<double>(v)) : SoftExtended(mass())};
    }
    default: {
      const int field = kBias + between(-100, 100);
      return {value({field, runs() | kJ, coin()}), value({field, runs() | kJ, coin()})};
    }
  }
}

SoftExtended OperandSource::toDoubleOperand() {
  constexpr int kDoubleBias = 1023;
  switch (between(0, 4)) {
    case 0: return randomEncoding();
    case 1: return value({kBias + between(-1090, 1030), normalSignificand(), coin()});
    case 2: {
      // The bits below binary64's last place are exactly half of it, or
      // beside: in the normal range, the subnormal one and at the overflow.
      int field;
      switch (between(0, 2)) {
        case 0: field = kBias + between(-1000, 1000); break;
        case 1: field = kBias - kDoubleBias - between(-2, 66); break;
        default: field = kBias + kDoubleBias + between(-1, 0); break;
      }
      const int doubleField = field - kBias + kDoubleBias;
      // A double keeps 53 of the 64 bits, so 11 are dropped, plus one for each step into its
      // subnormal range: a doubleField of 0 drops 12, and -52 or lower drops all 64.
      const int dropped = std::min(64, 11 + std::max(0, 1 - doubleField));
      std::uint64_t low = std::uint64_t{1} << (dropped - 1);
      if (coin()) low += static_cast<std::uint64_t>(between(-3, 3));
      // All ones above a tie make the rounding carry into the next binade, or to infinity at a
      // double's largest exponent.
      const std::uint64_t high = coin() ? kAllOnes : normalSignificand();
      std::uint64_t s = (high & ~lowMask(dropped)) | (low & lowMask(dropped));
      // When all 64 bits are dropped the half is J itself, and a nudge downwards clears it;
      // value() needs it set.
      if ((s & kJ) == 0) s |= kJ;
      return value({field, s, coin()});
    }
    case 3:
      switch (between(0, 2)) {
        case 0: {
          const SoftExtended t = term();
          return t + SoftExtended(mass());
        }
        case 1: {
          const SoftExtended escapes = static_cast<std::uint32_t>(1 + below(1u << 26));
          return escapes * SoftExtended(0.0009765625) /
                 SoftExtended(std::uint64_t{1} + below(std::uint64_t{1} << 31));
        }
        default: {
          const SoftExtended recip = SoftExtended(1) / count();
          return recip * SoftExtended(weight());
        }
      }
    default: return value({kBias + between(-1090, 1030), runs() | kJ, coin()});
  }
}

SoftExtended OperandSource::roundToIntegerOperand() {
  switch (between(0, 4)) {
    case 0: return randomEncoding();
    case 1: {  // n + 1/2, or beside it
      // odd is 2n + 1, twice the value wanted. For n = 2 it is 5 with lead 61, so s is 5 x 2^61
      // and the field kBias + 1, which is 2.5, a tie between 2 and 3.
      const std::uint64_t odd = (widthBits(between(1, 62)) << 1) | 1;
      const int lead = std::countl_zero(odd);
      std::uint64_t s = odd << lead;
      if (coin()) {
        const std::uint64_t moved = s + static_cast<std::uint64_t>(between(-3, 3));
        if ((moved & kJ) != 0) s = moved;
      }
      return value({kBias + 63 - lead - 1, s, coin()});
    }
    case 2: {
      const SoftExtended scale = SoftExtended(4194304) / total();
      return scale * SoftExtended(mass()) + SoftExtended(1);
    }
    case 3: {  // near the ends of the range
      const std::uint64_t significands[] = {kJ, kAllOnes, normalSignificand()};
      // Exponents 58 to 66 straddle the end of the signed 64-bit range. kJ at exponent 63 is 2^63,
      // which fits only when negative.
      return value({kBias + between(58, 66), significands[below(3)], coin()});
    }
    default: return value({kBias + between(-3, 64), runs() | kJ, coin()});
  }
}

std::uint64_t OperandSource::integerBits(int maxWidth) {
  // The edges are 0, 1, all ones, and the smallest and largest signed values of the width; one
  // draw in sixteen takes one of them.
  const std::uint64_t edges[] = {0, 1, lowMask(maxWidth), std::uint64_t{1} << (maxWidth - 1),
                                 lowMask(maxWidth - 1)};
  std::uint64_t x = below(16) == 0 ? edges[below(5)] : widthBits(between(1, maxWidth));
  if (coin()) x = 0 - x;  // the negative of it, for the signed reading
  return x & lowMask(maxWidth);
}

std::uint64_t OperandSource::binaryBits(int exponentBits, int fractionBits) {
  const std::uint64_t sign = std::uint64_t{coin()} << (exponentBits + fractionBits);
  const std::uint64_t maxField = lowMask(exponentBits);
  const std::uint64_t fractionMask = lowMask(fractionBits);
  const std::uint64_t kind = below(100);
  std::uint64_t field;
  std::uint64_t fraction;
  // Of 100 draws, 70 are normal, 12 subnormal, 5 zero, 5 infinite and 8 NaN.
  if (kind < 70) {
    field = 1 + below(maxField - 1);
    fraction = bits() & fractionMask;
  } else if (kind < 82) {
    field = 0;
    fraction = (bits() & fractionMask) >> between(0, fractionBits - 1);
    // The shift can push out all the set bits, and a fraction of 0 would make this a zero.
    if (fraction == 0) fraction = 1;
  } else if (kind < 87) {
    field = 0;
    fraction = 0;
  } else if (kind < 92) {
    field = maxField;
    fraction = 0;
  } else {
    field = maxField;
    // The low bit keeps the fraction from being 0, which would read as an infinity.
    fraction = (bits() & fractionMask) | 1;
  }
  return sign | field << fractionBits | fraction;
}

// Fields that an operation doesn't use stay at their defaults. Signed and unsigned conversions
// draw from the same bits, and the operation decides how they are read.
Operands OperandSource::next(Operation operation) {
  switch (operation) {
    case Operation::kSum:
    case Operation::kDifference: return sumOperands();
    case Operation::kProduct: return productOperands();
    case Operation::kQuotient: return quotientOperands();
    case Operation::kCompare: return compareOperands();
    case Operation::kToDouble: return {toDoubleOperand(), {}, 0};
    case Operation::kRoundToInteger: return {roundToIntegerOperand(), {}, 0};
    case Operation::kFromInt32:
    case Operation::kFromUint32: return {{}, {}, integerBits(32)};
    case Operation::kFromInt64:
    case Operation::kFromUint64: return {{}, {}, integerBits(64)};
    case Operation::kFromFloat: return {{}, {}, binaryBits(8, 23)};
    case Operation::kFromDouble: return {{}, {}, binaryBits(11, 52)};
  }
  return {};
}

}  // namespace kestrel::arithmetic_test
