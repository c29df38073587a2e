// MpfrReference: each operation rounded once by MPFR, then read back in the
// 80-bit encoding.
#include "arithmetic/mpfr_reference.h"

#include <cstdint>
// Works out the expected result of an operation with MPFR, set up to round like the x87's 64-bit
// format. result() turns down operands that aren't finite, loads the others with set(), runs one
// MPFR operation and reads the number back with get(). The exponent range set by the constructor
// must stay in force meanwhile, since overflow and denormal rounding depend on it. The macro
// precedes mpfr.h so that the header offers its intmax_t functions, which carry whole 64-bit
// significands.
#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <limits>

namespace kestrel::arithmetic_test {

namespace {

constexpr int kBias = SoftExtended::kBias;

// MPFR writes x = 0.1... x 2^e. The x87 unit's smallest denormal 2^-16445 is
// 0.1 x 2^-16444, its largest value just below 2^16384; mpfr_subnormalize
// then keeps 64 bits only down to emin + 63, 2^-16382, the smallest normal.
constexpr mpfr_exp_t kEmin = -16444;
constexpr mpfr_exp_t kEmax = 16384;

bool isFinite(SoftExtended x) { return !x.isNaN() && !x.isInfinity() && !x.isUnsupported(); }

void set(mpfr_t out, SoftExtended x) {
  if (x.isZero()) {
    mpfr_set_zero(out, x.isNegative() ? -1 : 1);
    return;
  }
  const int field = x.signExponent() & 0x7FFF;
  // Field 0 has the scale of field 1. The value 1 has field 16383 and significand 2^63, so its
  // exponent is -63; the smallest denormal, a 1 in field 0, gets -16445.
  const long exponent = (field == 0 ? 1 : field) - kBias - 63;
  mpfr_set_uj_2exp(out, x.significand(), exponent, MPFR_RNDN);  // exact
  if (x.isNegative()) mpfr_neg(out, out, MPFR_RNDN);
}

SoftExtended get(const mpfr_t x, mpfr_t scratch) {
  const std::uint16_t sign = mpfr_signbit(x) ? std::uint16_t{0x8000} : std::uint16_t{0};
  if (mpfr_nan_p(x)) return SoftExtended::defaultNaN();
  if (mpfr_inf_p(x))
    return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | 0x7FFF),
                                  SoftExtended::kIntegerBit);
  if (mpfr_zero_p(x)) return SoftExtended::fromBits(sign, 0);
  const mpfr_exp_t e = mpfr_get_exp(x);
  mpfr_abs(scratch, x, MPFR_RNDN);
  mpfr_mul_2si(scratch, scratch, 64 - e, MPFR_RNDN);  // into [2^63, 2^64), exact
  const std::uint64_t significand = mpfr_get_uj(scratch, MPFR_RNDN);
  // MPFR holds 1 as 0.1 x 2^1, so e is 1 and the field 16383. The smallest denormal has e = -16444
  // and field -62, and the last return shifts 2^63 down by 63 to 1.
  const long field = static_cast<long>(e) - 1 + kBias;
  if (field >= 1)
    return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | field), significand);
  // Only zeros are shifted out, as rounded() has already put tiny results on the denormal grid.
  return SoftExtended::fromBits(sign, significand >> (1 - field));
}

// One rounding to 64 bits, then to the denormal grid where the result is
// tiny, which mpfr_subnormalize does without rounding twice.
template <class F>
void rounded(mpfr_t r, F&& operation) {
  // The ternary value says on which side of the exact result r lies, which the second step needs
  // to settle a tie.
  const int ternary = operation();
  mpfr_subnormalize(r, ternary, MPFR_RNDN);
}

}  // namespace

struct MpfrReference::State {
  mpfr_exp_t savedEmin;
  mpfr_exp_t savedEmax;
  mpfr_t a, b, r, scratch;
};

MpfrReference::MpfrReference() : state_(new State) {
  state_->savedEmin = mpfr_get_emin();
  state_->savedEmax = mpfr_get_emax();
  mpfr_set_emin(kEmin);
  mpfr_set_emax(kEmax);
  // The list ends at a null that must have pointer type, since it goes through variable arguments.
  mpfr_inits2(64, state_->a, state_->b, state_->r, state_->scratch, static_cast<mpfr_ptr>(nullptr));
}

MpfrReference::~MpfrReference() {
  mpfr_clears(state_->a, state_->b, state_->r, state_->scratch, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(state_->savedEmin);
  mpfr_set_emax(state_->savedEmax);
  delete state_;
}

bool MpfrReference::result(Operation operation, const Operands& x, Result& out) {
  mpfr_ptr a = state_->a;
  mpfr_ptr b = state_->b;
  mpfr_ptr r = state_->r;
  mpfr_ptr scratch = state_->scratch;
  switch (operation) {
    case Operation::kSum:
    case Operation::kDifference:
    case Operation::kProduct:
    case Operation::kQuotient:
    case Operation::kCompare:
      if (!isFinite(x.a) || !isFinite(x.b)) return false;
      set(a, x.a);
      set(b, x.b);
      break;
    case Operation::kToDouble:
    case Operation::kRoundToInteger:
      if (!isFinite(x.a)) return false;
      set(a, x.a);
      break;
    case Operation::kFromFloat:
      if (!std::isfinite(std::bit_cast<float>(static_cast<std::uint32_t>(x.bits)))) return false;
      break;
    case Operation::kFromDouble:
      if (!std::isfinite(std::bit_cast<double>(x.bits))) return false;
      break;
    default: break;
  }
  switch (operation) {
    case Operation::kSum: rounded(r, [&] { return mpfr_add(r, a, b, MPFR_RNDN); }); break;
    case Operation::kDifference: rounded(r, [&] { return mpfr_sub(r, a, b, MPFR_RNDN); }); break;
    case Operation::kProduct: rounded(r, [&] { return mpfr_mul(r, a, b, MPFR_RNDN); }); break;
    case Operation::kQuotient: rounded(r, [&] { return mpfr_div(r, a, b, MPFR_RNDN); }); break;
    case Operation::kCompare:
      // -0 and +0 count as equal, and with NaNs refused above, unequal is simply the opposite of
      // equal.
      out = relationsOf(mpfr_less_p(a, b), mpfr_lessequal_p(a, b), mpfr_greater_p(a, b),
                        mpfr_greaterequal_p(a, b), mpfr_equal_p(a, b), !mpfr_equal_p(a, b));
      return true;
    case Operation::kToDouble: out = resultOf(mpfr_get_d(a, MPFR_RNDN)); return true;
    case Operation::kRoundToInteger:
      mpfr_rint(r, a, MPFR_RNDN);
      // Ties go to even, so 2.5 gives 2. A value out of range, such as 2^63, gives the smallest
      // int64, as the x87 does for an integer that doesn't fit.
      out = resultOf(mpfr_fits_intmax_p(r, MPFR_RNDN)
                         ? static_cast<std::int64_t>(mpfr_get_sj(r, MPFR_RNDN))
                         : std::numeric_limits<std::int64_t>::min());
      return true;
    case Operation::kFromInt32:
      // Bits of 0xFFFFFFFF are -1 here and 4294967295 for kFromUint32.
      mpfr_set_sj(r, static_cast<std::int32_t>(static_cast<std::uint32_t>(x.bits)), MPFR_RNDN);
      break;
    case Operation::kFromUint32:
      mpfr_set_uj(r, static_cast<std::uint32_t>(x.bits), MPFR_RNDN);
      break;
    case Operation::kFromInt64: mpfr_set_sj(r, static_cast<std::int64_t>(x.bits), MPFR_RNDN); break;
    case Operation::kFromUint64: mpfr_set_uj(r, x.bits, MPFR_RNDN); break;
    case Operation::kFromFloat:
      // 64 bits hold a float, a double or a 64-bit integer exactly, and even the smallest double,
      // 2^-1074, is a normal number in this range, so the conversions don't need rounded().
      mpfr_set_flt(r, std::bit_cast<float>(static_cast<std::uint32_t>(x.bits)), MPFR_RNDN);
      break;
    case Operation::kFromDouble: mpfr_set_d(r, std::bit_cast<double>(x.bits), MPFR_RNDN); break;
  }
  out = resultOf(get(r, scratch));
  return true;
}

}  // namespace kestrel::arithmetic_test
