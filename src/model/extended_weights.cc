// Extended weights through double words.
#include "model/extended_weights.h"

#include <cfloat>
#include <cmath>

#include "model/estimator_steps.h"

namespace kestrel::model::internal {

// Double words need each binary64 operation rounded once; where doubles are
// evaluated wider (x87 without SSE2) every value is declined.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
namespace {

// hi + lo with |lo| at most half a unit of hi.
struct Word {
  double hi;
  double lo;
};

// |a| >= |b| or a == 0.
Word fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

Word twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact for the magnitudes here: a fused product where it is one
// instruction, else Veltkamp's split and Dekker's product.
Word twoProduct(double a, double b) {
  const double p = a * b;
#if defined(FP_FAST_FMA)
  return {p, std::fma(a, b, -p)};
#else
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double sa = a * kSplitter;
  const double ah = sa - (sa - a);
  const double al = a - ah;
  const double sb = b * kSplitter;
  const double bh = sb - (sb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

// Relative errors of a few units in 2^-106 each.
Word times(Word x, Word y) {
  const Word p = twoProduct(x.hi, y.hi);
  return fastTwoSum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

Word over(Word x, Word y) {
  const double q1 = x.hi / y.hi;
  const Word p = times(y, Word{q1, 0.0});
  const Word r = twoSum(x.hi, -p.hi);
  const double q2 = (r.hi + (r.lo + (x.lo - p.lo))) / y.hi;
  return fastTwoSum(q1, q2);
}

// Whether every value within relativeBound x v of v = w.hi + w.lo, v
// positive and normal, rounds to w.hi in binary64: no midpoint lies that
// close. Below a power of two the midpoint is a quarter unit away.
bool roundsClear(Word w, double relativeBound) {
  if (!(w.hi > 0.0) || !std::isnormal(w.hi)) return false;
  const double binade = binadeOf(w.hi);
  const double halfUnit = binade * 0x1p-53;
  const double toMidpoint = w.lo < 0.0 && w.hi == binade ? halfUnit * 0.5 : halfUnit;
  // The room and the bound are rounded too, far within the bound's slack.
  return toMidpoint - std::fabs(w.lo) > relativeBound * w.hi;
}

// One 64-bit rounding, relative error at most 2^-64, and the double word's
// own error far below it.
constexpr double kOneRounding = 0x1p-63;

}  // namespace

bool certifiedExtendedWeight(const WeightInputs& x, bool diversity, double& weight,
                             double& storedRecip) {
  const double c1 = static_cast<double>(x.c1);
  // 1 / c1 = recip + e / c1, and e = 1 - recip x c1 is exact: a whole number
  // of recip's units, fewer than 2^24 of them.
  const double recip = 1.0 / c1;
  const Word p = twoProduct(recip, c1);
  const double e = (1.0 - p.hi) - p.lo;
  {
    const double binade = binadeOf(recip);
    const double halfUnit = binade * 0x1p-53;
    const double toMidpoint = e < 0.0 && recip == binade ? halfUnit * 0.5 : halfUnit;
    if (!(std::fabs(e) < (toMidpoint - kOneRounding * recip) * c1)) return false;
  }
  storedRecip = recip;

  // The weight is recip x (h x q) = (a1 + c1) tn / (c1^2 (o + 1) td) with
  // a1 = (m - d) o, tn = k + r and td = c1 + k, or tn / (c1 td) without
  // diversity; one quotient of double words.
  // Both exact: the prior is a binary32 of at least 2^-3 or 0.
  const double trustNumerator = x.prior + static_cast<double>(x.winCount);
  const double trustDenominator = c1 + x.prior;
  double kappa = 0.0;  // how much h0 = a2 + 1 amplifies the error of a2 = a1 / c1
  Word numerator{trustNumerator, 0.0};
  Word denominator;
  if (diversity) {
    // Exact: an integer below 2^25 times a binary32.
    const double a1 =
        (static_cast<double>(x.cappedC1) - static_cast<double>(x.childCount)) * x.strength;
    const Word s = twoSum(a1, c1);  // c1 x h0, exactly
    if (s.hi == 0.0) return false;
    kappa = std::fabs(a1) / std::fabs(s.hi);
    if (!(kappa <= 0x1p20)) return false;
    // The chain's h0 has the sign of s (its error is far below h0); below 0
    // it is clamped to +0, and every product after it is +0. So is q when
    // tn is 0.
    if (s.hi < 0.0 || trustNumerator == 0.0) {
      weight = 0.0;
      return true;
    }
    numerator = times(s, numerator);
    denominator = times(twoProduct(c1 * c1, x.strength + 1.0), Word{trustDenominator, 0.0});
  } else {
    if (trustNumerator == 0.0) {
      weight = 0.0;
      return true;
    }
    denominator = twoProduct(c1, trustDenominator);
  }
  const Word w = over(numerator, denominator);
  // Seven roundings, two of them amplified by kappa: (6 + 2 kappa) x 2^-64
  // to first order; 2 + 2 kappa units more cover the rest.
  if (!roundsClear(w, (8.0 + 4.0 * kappa) * 0x1p-64)) return false;
  weight = w.hi;
  return true;
}

bool certifiedExtendedFloor(std::int32_t escapeCount, std::uint32_t byteIndex, double& floor) {
  if (escapeCount <= 0) return false;
  // Both exact.
  const double numerator = static_cast<double>(escapeCount) * 0x1p-10;
  const double denominator = static_cast<double>(byteIndex) + 1.0;
  const Word f = over(Word{numerator, 0.0}, Word{denominator, 0.0});
  if (!roundsClear(f, kOneRounding)) return false;
  floor = f.hi;
  return true;
}

#else

bool certifiedExtendedWeight(const WeightInputs&, bool, double&, double&) { return false; }
bool certifiedExtendedFloor(std::int32_t, std::uint32_t, double&) { return false; }

#endif

}  // namespace kestrel::model::internal
