// Adding one value to an accumulator many times, with the bits of doing it
// one addition at a time.
//
// Why it holds: inside one binade [2^(e-1), 2^e) every sum lands on the grid
// of that binade's ulp u, so an addition of x adds round(x / u) ulps; only a
// tie depends on the accumulator, and one addition that starts and ends in
// the binade leaves it even, after which every tie is broken the same way.
// So once two additions have ended in one binade, the ones that follow add
// the same multiple of u until a sum would reach the binade's edge, and all
// of them can be added as one exact product.
#ifndef KESTREL_MODEL_REPEATED_SUM_H_
#define KESTREL_MODEL_REPEATED_SUM_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrel::model {

// The plain loop, the reference for addRepeated.
template <class W>
W addRepeatedOneByOne(W accumulator, W addend, std::uint32_t count) {
  for (std::uint32_t t = 0; t < count; ++t) accumulator = accumulator + addend;
  return accumulator;
}

namespace repeated_sum_detail {

// x = significand x 2^lsbExponent, the significand with its leading bit.
struct Parts {
  std::uint64_t significand;
  int lsbExponent;
};

inline Parts partsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  return {(bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52), field - 1075};
}
inline Parts partsOf(long double x) {
  static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended layout");
  std::uint64_t significand;
  std::uint16_t top;
  std::memcpy(&significand, &x, sizeof significand);
  std::memcpy(&top, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof top);
  return {significand, (top & 0x7FFF) - 16383 - 63};
}

// 2^k for a normal result, built from its bits: libm's ldexp on long double
// costs more than the whole step it scales.
inline double powerOfTwo(double /*type*/, int k) {
  const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
inline long double powerOfTwo(long double /*type*/, int k) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = std::uint64_t{1} << 63;
  const auto top = static_cast<std::uint16_t>(k + 16383);
  std::memcpy(bytes, &significand, sizeof significand);
  std::memcpy(bytes + 8, &top, sizeof top);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

}  // namespace repeated_sum_detail

// Same result as addRepeatedOneByOne in round-to-nearest-even.
// REQUIRES: accumulator >= 0, addend > 0 and normal, no sum overflows.
template <class W>
W addRepeated(W accumulator, W addend, std::uint32_t count) {
  namespace d = repeated_sum_detail;
  constexpr int kDigits = std::numeric_limits<W>::digits;
  const d::Parts a = d::partsOf(addend);
  if (accumulator == W(0)) {
    // From zero every partial sum t x addend is exact while it fits in the
    // significand: then so is the whole run, in one product.
    const int addendBits =
        static_cast<int>(std::bit_width(a.significand)) - std::countr_zero(a.significand);
    if (addendBits + std::bit_width(count) <= kDigits) return static_cast<W>(count) * addend;
  }
  while (count > 0) {
    if (count < 4) return addRepeatedOneByOne(accumulator, addend, count);
    const W first = accumulator + addend;
    const W second = first + addend;
    accumulator = second;
    count -= 2;
    const d::Parts f = d::partsOf(first);
    const d::Parts s = d::partsOf(second);
    if (f.lsbExponent != s.lsbExponent) continue;  // crossed an edge: settle first

    // In units of this binade's ulp, 2^s.lsbExponent: the room left below
    // the binade's edge, the addend's whole units and its remainder.
    const std::uint64_t roomUnits =
        (kDigits == 64 ? 0 : std::uint64_t{1} << (kDigits % 64)) - s.significand;
    const int shift = s.lsbExponent - a.lsbExponent;  // >= 0: addend <= second
    std::uint64_t addendFloor = 0;
    bool above = false;  // remainder above half a unit
    bool tie = false;    // remainder exactly half a unit
    if (shift == 0) {
      addendFloor = a.significand;
    } else if (shift < 64) {
      addendFloor = a.significand >> shift;
      const std::uint64_t remainder = a.significand & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      above = remainder > half;
      tie = remainder == half;
    } else if (shift == 64) {
      above = a.significand > (std::uint64_t{1} << 63);
      tie = a.significand == (std::uint64_t{1} << 63);
    }  // else the addend is below half a unit

    // Addition t (from 1) stays below the edge while
    // (t - 1) x step + units < room, i.e. (t - 1) x step <= room - floor(units) - 1.
    if (roomUnits <= addendFloor) continue;
    // The steady step: ties to even, as the accumulator is now even.
    const std::uint64_t step = addendFloor + ((above || (tie && (addendFloor & 1) != 0)) ? 1 : 0);
    std::uint64_t fits = count;
    // All of them fit unless (count - 1) x step passes the bound; only then
    // divide. count - 1 and a step below 2^32 multiply without wrapping; a
    // larger step takes the division.
    const std::uint64_t bound = roomUnits - addendFloor - 1;
    if (step != 0 && (step >> 32 != 0 || (count - 1) * step > bound)) {
      const std::uint64_t limit = bound / step + 1;
      if (limit < fits) fits = limit;
    }
    // fits x step <= room, so the product and the sum are exact.
    const W stepValue = static_cast<W>(step) * d::powerOfTwo(W{}, s.lsbExponent);
    accumulator = second + static_cast<W>(fits) * stepValue;
    count -= static_cast<std::uint32_t>(fits);
  }
  return accumulator;
}

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REPEATED_SUM_H_
