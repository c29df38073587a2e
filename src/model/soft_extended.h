// SoftExtended: the x87 80-bit extended format and its arithmetic, in software.
//
// Bit for bit what an x87 unit computes under control word 0x137F (all
// exceptions masked, 64-bit significand, round to nearest even), on any host
// with a 64-bit GCC or Clang: each operation is rounded once at a 64-bit
// significand with the 15-bit exponent, and gives the unit's denormals,
// infinities and NaNs. Written for the operations the model performs on its
// working type; nothing else of the unit (no transcendental functions, no
// other rounding modes, no exception flags).
//
// The encoding is the unit's own, 10 bytes little-endian:
//   bits 0..63   significand, with its integer bit J (bit 63) explicit;
//   bits 64..78  exponent, bias 16383;  bit 79  sign.
//   exponent 0        zero (significand 0), denormal (J 0) or pseudo-denormal
//                     (J 1), all worth significand x 2^(1 - 16383 - 63);
//   exponent 1..32766 normal when J is 1; an "unnormal" when J is 0;
//   exponent 32767    infinity (J 1, rest 0) or NaN (J 1, rest not 0; bit 62
//                     set: quiet); pseudo-infinity or pseudo-NaN when J is 0.
// Since the 80387 the unit rejects unnormals, pseudo-infinities and
// pseudo-NaNs as invalid operands (they are called unsupported below) and
// never produces them; pseudo-denormals it still reads, as the value their
// bits give, and never produces either.
//
// Generic code over a working type W (W(int), W(double), a + b, a * b, a / b,
// a > b, static_cast<double>(w)) works unchanged with it; roundToNearestInteger
// is the lrint of both working types.
#ifndef KESTREL_MODEL_SOFT_EXTENDED_H_
#define KESTREL_MODEL_SOFT_EXTENDED_H_

#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace kestrel::model {

class SoftExtended {
 public:
  static constexpr int kBytes = 10;
  static constexpr int kBias = 16383;
  static constexpr int kMaxExponent = 0x7FFF;  // infinities and NaNs
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

  // +0.
  constexpr SoftExtended() = default;

  // Integers of up to 64 bits convert exactly (fild); 0 gives +0.
  template <std::integral T>
  constexpr SoftExtended(T value)  // NOLINT(google-explicit-constructor): a working type
      : SoftExtended(fromInteger(isBelowZero(value), magnitudeOf(value))) {
    static_assert(sizeof(T) <= 8, "integers of up to 64 bits");
  }
  // binary32 and binary64 convert exactly (fld); a signaling NaN is quieted.
  constexpr SoftExtended(float value)  // NOLINT(google-explicit-constructor)
      : SoftExtended(fromBinary(std::bit_cast<std::uint32_t>(value), 8, 23)) {}
  constexpr SoftExtended(double value)  // NOLINT(google-explicit-constructor)
      : SoftExtended(fromBinary(std::bit_cast<std::uint64_t>(value), 11, 52)) {}

  // The 80-bit encoding, as the unit stores it (fstp m80).
  static constexpr SoftExtended fromBits(std::uint16_t signExponent, std::uint64_t significand) {
    SoftExtended x;
    x.signExponent_ = signExponent;
    x.significand_ = significand;
    return x;
  }
  static constexpr SoftExtended fromBytes(const std::array<std::uint8_t, kBytes>& bytes) {
    std::uint64_t significand = 0;
    for (std::size_t i = 8; i-- > 0;) significand = significand << 8 | bytes[i];
    return fromBits(static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8), significand);
  }
  constexpr std::array<std::uint8_t, kBytes> bytes() const {
    std::array<std::uint8_t, kBytes> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(significand_ >> (8 * i));
    out[8] = static_cast<std::uint8_t>(signExponent_);
    out[9] = static_cast<std::uint8_t>(signExponent_ >> 8);
    return out;
  }
  constexpr std::uint16_t signExponent() const { return signExponent_; }
  constexpr std::uint64_t significand() const { return significand_; }

  constexpr bool isNegative() const { return (signExponent_ >> 15) != 0; }
  constexpr bool isNaN() const {
    return exponentField() == kMaxExponent && significand_ > kIntegerBit;
  }
  constexpr bool isInfinity() const {
    return exponentField() == kMaxExponent && significand_ == kIntegerBit;
  }
  constexpr bool isZero() const { return exponentField() == 0 && significand_ == 0; }
  constexpr bool isUnsupported() const {
    return exponentField() != 0 && (significand_ & kIntegerBit) == 0;
  }

  // The unit's default NaN (the "real indefinite"), the result of every
  // invalid operation whose operands are not NaNs.
  static constexpr SoftExtended defaultNaN() { return fromBits(0xFFFF, kIntegerBit | kQuietBit); }

  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) {
    return sum(a, b, false);
  }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) {
    return sum(a, b, true);
  }
  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) { return product(a, b); }
  friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) { return quotient(a, b); }
  // fchs: the sign flips, of NaNs too.
  constexpr SoftExtended operator-() const {
    return fromBits(static_cast<std::uint16_t>(signExponent_ ^ 0x8000), significand_);
  }
  constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  constexpr SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  constexpr SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  constexpr SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  // A NaN or an unsupported operand is unordered: every relation but != is
  // false. -0 equals +0.
  friend constexpr bool operator==(SoftExtended a, SoftExtended b) {
    return compare(a, b) == Order::kEqual;
  }
  friend constexpr bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
  friend constexpr bool operator<(SoftExtended a, SoftExtended b) {
    return compare(a, b) == Order::kLess;
  }
  friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
  friend constexpr bool operator<=(SoftExtended a, SoftExtended b) {
    const Order order = compare(a, b);
    return order == Order::kLess || order == Order::kEqual;
  }
  friend constexpr bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }

  // fstp m64: one rounding to nearest even from the 64-bit value.
  explicit constexpr operator double() const { return toDouble(); }
  constexpr double toDouble() const;

  // fistp m64 (lrint): to nearest, ties to even; NaNs, infinities and values
  // out of range give the unit's integer indefinite, INT64_MIN.
  constexpr std::int64_t roundToNearestInteger() const;

 private:
  __extension__ typedef unsigned __int128 Wide;  // GCC and Clang on every 64-bit target
  enum class Order { kLess, kEqual, kGreater, kUnordered };

  constexpr int exponentField() const { return signExponent_ & 0x7FFF; }
  // The exponent the significand is scaled by: exponent 0 counts as 1.
  constexpr int exponent() const { return exponentField() == 0 ? 1 : exponentField(); }

  static constexpr SoftExtended make(bool negative, int exponentField, std::uint64_t significand) {
    return fromBits(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponentField),
                    significand);
  }
  static constexpr SoftExtended zero(bool negative) { return make(negative, 0, 0); }
  static constexpr SoftExtended infinity(bool negative) {
    return make(negative, kMaxExponent, kIntegerBit);
  }
  constexpr SoftExtended quieted() const {
    return fromBits(signExponent_, significand_ | kQuietBit);
  }

  template <class T>
  static constexpr bool isBelowZero(T value) {
    if constexpr (std::is_signed_v<T>) {
      return value < 0;
    } else {
      return false;
    }
  }
  template <class T>
  static constexpr std::uint64_t magnitudeOf(T value) {
    if constexpr (std::is_signed_v<T>) {
      // Two's complement negation in unsigned arithmetic: INT64_MIN too.
      const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
      return value < 0 ? ~bits + 1 : bits;
    } else {
      return static_cast<std::uint64_t>(value);
    }
  }
  static constexpr SoftExtended fromInteger(bool negative, std::uint64_t magnitude) {
    if (magnitude == 0) return zero(false);
    const int lead = std::countl_zero(magnitude);
    return make(negative, kBias + 63 - lead, magnitude << lead);
  }
  static constexpr SoftExtended fromBinary(std::uint64_t bits, int exponentBits, int fractionBits);

  // x >> n with every bit shifted out folded into bit 0, so that rounding
  // further up still sees that something was below.
  static constexpr Wide shiftRightJam(Wide x, int n) {
    if (n <= 0) return x;
    if (n >= 128) return x != 0 ? 1 : 0;
    return (x >> n) | ((x << (128 - n)) != 0 ? 1 : 0);
  }
  static constexpr int leadingZeros(Wide x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? std::countl_zero(high)
                     : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
  }
  static constexpr SoftExtended roundAndPack(bool negative, int exponent, Wide m);

  static constexpr SoftExtended propagateNaN(SoftExtended a, SoftExtended b);
  static constexpr SoftExtended sum(SoftExtended a, SoftExtended b, bool negateB);
  static constexpr SoftExtended product(SoftExtended a, SoftExtended b);
  static constexpr SoftExtended quotient(SoftExtended a, SoftExtended b);
  static constexpr Order compare(SoftExtended a, SoftExtended b);

  std::uint64_t significand_ = 0;
  std::uint16_t signExponent_ = 0;
};

// The value m x 2^(exponent - kBias - 127), m not 0, rounded once to nearest
// even. With underflow masked the unit denormalizes the exact result and
// then rounds it, so a tiny result is shifted down to exponent 1 before the
// one rounding; one that rounds up to J = 1 leaves as the smallest normal.
// With overflow masked, to nearest, a result past the largest is infinity.
constexpr SoftExtended SoftExtended::roundAndPack(bool negative, int exponent, Wide m) {
  const int lead = leadingZeros(m);
  m <<= lead;
  exponent -= lead;
  if (exponent < 1) {
    m = shiftRightJam(m, 1 - exponent);
    exponent = 1;
  }
  auto significand = static_cast<std::uint64_t>(m >> 64);
  const auto rest = static_cast<std::uint64_t>(m);
  if (rest > kIntegerBit || (rest == kIntegerBit && (significand & 1) != 0)) {
    if (++significand == 0) {  // carried out of the binade
      significand = kIntegerBit;
      ++exponent;
    }
  }
  if (exponent >= kMaxExponent) return infinity(negative);
  return make(negative, (significand & kIntegerBit) != 0 ? exponent : 0, significand);
}

// A NaN operand is the result, quieted. Of two NaNs a quiet one wins over a
// signaling one, then the larger significand, then the positive one (the
// unit's choice for equal significands, whichever operand comes first).
constexpr SoftExtended SoftExtended::propagateNaN(SoftExtended a, SoftExtended b) {
  if (!b.isNaN()) return a.quieted();
  if (!a.isNaN()) return b.quieted();
  const bool aQuiet = (a.significand_ & kQuietBit) != 0;
  const bool bQuiet = (b.significand_ & kQuietBit) != 0;
  if (aQuiet != bQuiet) return aQuiet ? a : b;
  if (a.significand_ != b.significand_) return (a.significand_ > b.significand_ ? a : b).quieted();
  return (a.isNegative() ? b : a).quieted();
}

// The checks come in the unit's order: an unsupported operand makes the
// default NaN even beside a NaN; then NaNs propagate; then the invalid
// operations (inf - inf, 0 x inf, 0 / 0, inf / inf) give the default NaN.
constexpr SoftExtended SoftExtended::sum(SoftExtended a, SoftExtended b, bool negateB) {
  if (a.isUnsupported() || b.isUnsupported()) return defaultNaN();
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool aNegative = a.isNegative();
  const bool bNegative = b.isNegative() != negateB;
  if (a.isInfinity()) return b.isInfinity() && aNegative != bNegative ? defaultNaN() : a;
  if (b.isInfinity()) return infinity(bNegative);
  // Exact zero sums are +0 when rounding to nearest, unless both are -0.
  if (a.isZero() && b.isZero()) return zero(aNegative && bNegative);

  // Order by magnitude: (exponent, significand) compares as the value does,
  // denormals and pseudo-denormals included.
  int bigExponent = a.exponent();
  int smallExponent = b.exponent();
  std::uint64_t big = a.significand_;
  std::uint64_t small = b.significand_;
  bool negative = aNegative;
  const bool sameSign = aNegative == bNegative;
  if (smallExponent > bigExponent || (smallExponent == bigExponent && small > big)) {
    std::swap(bigExponent, smallExponent);
    std::swap(big, small);
    negative = bNegative;
  }
  // 63 bits of room below each significand: exact up to an exponent gap of
  // 63, and past it the folded sticky bit is far below the rounding bit even
  // after a cancellation of one bit, the most a gap over 1 allows.
  const Wide bigWide = Wide{big} << 63;
  const Wide smallWide = shiftRightJam(Wide{small} << 63, bigExponent - smallExponent);
  const Wide m = sameSign ? bigWide + smallWide : bigWide - smallWide;
  if (m == 0) return zero(false);
  return roundAndPack(negative, bigExponent + 1, m);
}

constexpr SoftExtended SoftExtended::product(SoftExtended a, SoftExtended b) {
  if (a.isUnsupported() || b.isUnsupported()) return defaultNaN();
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool negative = a.isNegative() != b.isNegative();
  if (a.isInfinity() || b.isInfinity()) {
    return a.isZero() || b.isZero() ? defaultNaN() : infinity(negative);
  }
  if (a.isZero() || b.isZero()) return zero(negative);
  // The whole 128-bit product: exact, one rounding.
  const Wide m = Wide{a.significand_} * b.significand_;
  return roundAndPack(negative, a.exponent() + b.exponent() - kBias + 1, m);
}

constexpr SoftExtended SoftExtended::quotient(SoftExtended a, SoftExtended b) {
  if (a.isUnsupported() || b.isUnsupported()) return defaultNaN();
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool negative = a.isNegative() != b.isNegative();
  if (a.isInfinity()) return b.isInfinity() ? defaultNaN() : infinity(negative);
  if (b.isInfinity()) return zero(negative);
  if (b.isZero()) return a.isZero() ? defaultNaN() : infinity(negative);  // masked zero divide
  if (a.isZero()) return zero(negative);

  // Normalized significands in [2^63, 2^64): the quotient of the first
  // shifted by 64 has 64 or 65 bits, and the remainder tells the rest, which
  // is all the rounding needs: whether it is at least half of the last
  // place, and whether anything is left beyond that half.
  const int aLead = std::countl_zero(a.significand_);
  const int bLead = std::countl_zero(b.significand_);
  const std::uint64_t divisor = b.significand_ << bLead;
  const Wide numerator = Wide{a.significand_ << aLead} << 64;
  const Wide q = numerator / divisor;
  const auto r = static_cast<std::uint64_t>(numerator - q * divisor);
  const Wide twice = Wide{r} << 1;
  const bool half = twice >= divisor;
  const bool beyond = half ? twice != divisor : r != 0;
  const Wide m = (q << 63) | (Wide{half} << 62) | Wide{beyond};
  return roundAndPack(negative, (a.exponent() - aLead) - (b.exponent() - bLead) + kBias, m);
}

constexpr SoftExtended::Order SoftExtended::compare(SoftExtended a, SoftExtended b) {
  if (a.isUnsupported() || b.isUnsupported() || a.isNaN() || b.isNaN()) return Order::kUnordered;
  if (a.isZero() && b.isZero()) return Order::kEqual;
  if (a.isNegative() != b.isNegative()) return a.isNegative() ? Order::kLess : Order::kGreater;
  const Wide aMagnitude = Wide(static_cast<unsigned>(a.exponent())) << 64 | a.significand_;
  const Wide bMagnitude = Wide(static_cast<unsigned>(b.exponent())) << 64 | b.significand_;
  if (aMagnitude == bMagnitude) return Order::kEqual;
  return (aMagnitude < bMagnitude) != a.isNegative() ? Order::kLess : Order::kGreater;
}

// fld m32 / fld m64: exact; the unit quiets a signaling NaN as it loads it.
constexpr SoftExtended SoftExtended::fromBinary(std::uint64_t bits, int exponentBits,
                                                int fractionBits) {
  const bool negative = (bits >> (exponentBits + fractionBits)) != 0;
  const int field = static_cast<int>((bits >> fractionBits) & ((1u << exponentBits) - 1));
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
  const int bias = (1 << (exponentBits - 1)) - 1;
  const int toTop = 63 - fractionBits;  // fraction's shift under J
  if (field == (1 << exponentBits) - 1) {
    if (fraction == 0) return infinity(negative);
    return make(negative, kMaxExponent, kIntegerBit | kQuietBit | fraction << toTop);
  }
  if (field == 0) {
    if (fraction == 0) return zero(negative);
    // Subnormal: fraction x 2^(1 - bias - fractionBits), normal here.
    const int lead = std::countl_zero(fraction);
    return make(negative, kBias + 63 - lead + 1 - bias - fractionBits, fraction << lead);
  }
  return make(negative, field - bias + kBias, kIntegerBit | fraction << toTop);
}

// fstp m64. A NaN keeps the top 52 bits of its fraction and is quieted; an
// unsupported value stores as the binary64 default NaN. A value in the
// subnormal range of binary64 is denormalized at once from the 64-bit
// significand and rounded once, like a normal one: no rounding to 53 bits
// first. Values stored after an extended operation are so rounded twice,
// once by the operation and once here, as the unit does it.
constexpr double SoftExtended::toDouble() const {
  const std::uint64_t sign = std::uint64_t{isNegative()} << 63;
  constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;
  if (isUnsupported()) return std::bit_cast<double>(0xFFF8000000000000u);
  if (isNaN()) {
    const std::uint64_t fraction = (significand_ >> 11) & ((std::uint64_t{1} << 52) - 1);
    return std::bit_cast<double>(sign | kInfinityBits | std::uint64_t{1} << 51 | fraction);
  }
  if (isInfinity()) return std::bit_cast<double>(sign | kInfinityBits);
  if (significand_ == 0) return std::bit_cast<double>(sign);

  const int lead = std::countl_zero(significand_);
  const int field = exponent() - lead - kBias + 1023;  // binary64's, if normal
  if (field > 0x7FE) return std::bit_cast<double>(sign | kInfinityBits);
  // Normal: 11 bits go; subnormal (field below 1): 1 - field more.
  const int drop = field >= 1 ? 11 : 12 - field;
  const Wide m = shiftRightJam(Wide{significand_ << lead} << 64, drop);
  auto kept = static_cast<std::uint64_t>(m >> 64);
  const auto rest = static_cast<std::uint64_t>(m);
  if (rest > kIntegerBit || (rest == kIntegerBit && (kept & 1) != 0)) ++kept;
  // kept holds the leading 1 of a normal value at bit 52, which adds the 1
  // back to field - 1; a carry out of the significand or out of the
  // subnormals moves into the exponent by the same addition, and past the
  // largest binade it makes exactly the bits of infinity.
  const std::uint64_t base = field >= 1 ? static_cast<std::uint64_t>(field - 1) << 52 : 0;
  return std::bit_cast<double>(sign | (base + kept));
}

constexpr std::int64_t SoftExtended::roundToNearestInteger() const {
  constexpr auto kIndefinite = std::numeric_limits<std::int64_t>::min();
  if (isUnsupported() || exponentField() == kMaxExponent) return kIndefinite;
  // The value is significand x 2^-shift.
  const int shift = kBias + 63 - exponent();
  if (shift <= 0) return significand_ == 0 ? 0 : kIndefinite;  // at least 2^63
  const Wide m = shiftRightJam(Wide{significand_} << 64, shift);
  auto magnitude = static_cast<std::uint64_t>(m >> 64);
  const auto rest = static_cast<std::uint64_t>(m);
  if (rest > kIntegerBit || (rest == kIntegerBit && (magnitude & 1) != 0)) ++magnitude;
  // 2^63 is out of range as a positive result and is INT64_MIN as a negative
  // one: both are the bits of the indefinite.
  if (magnitude >= kIntegerBit) return kIndefinite;
  const auto value = static_cast<std::int64_t>(magnitude);
  return isNegative() ? -value : value;
}

// lrint for each working type, to nearest with ties to even.
inline std::int64_t roundToNearestInteger(double x) { return std::llrint(x); }
inline std::int64_t roundToNearestInteger(long double x) { return std::llrint(x); }
constexpr std::int64_t roundToNearestInteger(SoftExtended x) { return x.roundToNearestInteger(); }

}  // namespace kestrel::model

// What generic code asks of a floating-point type, as for x87 long double.
namespace std {
template <>
struct numeric_limits<kestrel::model::SoftExtended> {
  using T = kestrel::model::SoftExtended;
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr bool has_signaling_NaN = true;
  static constexpr std::float_denorm_style has_denorm = std::denorm_present;
  static constexpr bool has_denorm_loss = false;
  static constexpr std::float_round_style round_style = std::round_to_nearest;
  static constexpr bool is_iec559 = true;
  static constexpr bool is_bounded = true;
  static constexpr bool is_modulo = false;
  static constexpr int digits = 64;
  static constexpr int digits10 = 18;
  static constexpr int max_digits10 = 21;
  static constexpr int radix = 2;
  static constexpr int min_exponent = -16381;
  static constexpr int min_exponent10 = -4931;
  static constexpr int max_exponent = 16384;
  static constexpr int max_exponent10 = 4932;
  static constexpr bool traps = false;
  static constexpr bool tinyness_before = false;

  static constexpr T min() noexcept { return T::fromBits(0x0001, T::kIntegerBit); }
  static constexpr T max() noexcept { return T::fromBits(0x7FFE, ~std::uint64_t{0}); }
  static constexpr T lowest() noexcept { return T::fromBits(0xFFFE, ~std::uint64_t{0}); }
  static constexpr T epsilon() noexcept { return T::fromBits(0x3FFF - 63, T::kIntegerBit); }
  static constexpr T round_error() noexcept { return T::fromBits(0x3FFE, T::kIntegerBit); }
  static constexpr T infinity() noexcept { return T::fromBits(0x7FFF, T::kIntegerBit); }
  static constexpr T quiet_NaN() noexcept {
    return T::fromBits(0x7FFF, T::kIntegerBit | T::kQuietBit);
  }
  static constexpr T signaling_NaN() noexcept {
    return T::fromBits(0x7FFF, T::kIntegerBit | T::kQuietBit >> 1);
  }
  static constexpr T denorm_min() noexcept { return T::fromBits(0x0000, 1); }
};
}  // namespace std

#endif  // KESTREL_MODEL_SOFT_EXTENDED_H_
