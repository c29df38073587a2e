// OrderCredit: the deepest-first search for the best estimate.
#include "model/order_credit.h"

#include <cmath>
#include <type_traits>

#include "model/arithmetic.h"
#include "model/estimator_steps.h"

namespace kestrel::model {

namespace {

using internal::binadeOf;
using internal::storedRecipOf;

// The order credit's one comparison, of count x recip with the best: the
// extended variant compares the unrounded product, and stores it rounded.
// Made here without the working arithmetic, which the reference uses. In
// the double variant the binary64 product is the working one. In the
// extended one the exact product P = count x recip is at hand as hi + lo, hi
// its binary64 rounding (Veltkamp's split of recip into 26 and 26 bits makes
// both partial products exact for a count below 2^24, and Fast2Sum adds
// them): if hi is not the best, P lies on the same side of the best as hi,
// by at least half a binary64 unit, far beyond the 64-bit rounding; if hi is
// the best, the 64-bit rounding of P = best + lo exceeds the best exactly
// when lo exceeds half a 64-bit unit of the best's binade (a tie rounds to
// the best, whose 64-bit significand ends in zeros, so is even). The stored
// new best is internal::storedExtendedProduct.
template <class Variant>
bool beatsQuickly(std::uint32_t childCount, double recip, double& bestEstimate) {
  const double product = static_cast<double>(childCount) * recip;
  if constexpr (std::is_same_v<typename Variant::Working, double>) {
    if (!(product > bestEstimate)) return false;
    bestEstimate = product;
    return true;
  } else {
    if (product < bestEstimate) return false;
    const double lo = internal::productError(childCount, recip, product);
    if (product == bestEstimate && !(lo > binadeOf(bestEstimate) * 0x1p-64)) return false;
    bestEstimate = internal::storedExtendedProduct(childCount, recip, product, lo);
    return true;
  }
}

}  // namespace

namespace internal {

double productError(std::uint32_t childCount, double recip, double product) {
  const double spread = recip * 134217729.0;  // 2^27 + 1
  const double high = spread - (spread - recip);
  const double a = static_cast<double>(childCount) * high;
  const double b = static_cast<double>(childCount) * (recip - high);
  return b - (product - a);  // product == a + b rounded
}

// The binary64 rounding of the 64-bit rounding of P = hi + lo is hi unless
// that 64-bit rounding lands on a binary64 midpoint, where the tie goes to
// the even neighbour, which may not be hi. That takes |lo| within half a
// 64-bit unit of half a binary64 unit; a margin of 2^-10 of that half unit
// is kept (2^-11 would do), and powers of two, whose unit below is half as
// large, go the long way too. Those few are formed in SoftExtended.
double storedExtendedProduct(std::uint32_t childCount, double recip, double hi, double lo) {
  const double halfUnit = binadeOf(hi) * 0x1p-53;
  if (std::fabs(lo) < halfUnit * (1 - 0x1p-10) && hi != binadeOf(hi)) return hi;
  return static_cast<double>(SoftExtended(childCount) * SoftExtended(recip));
}

}  // namespace internal

template <class Variant>
std::int32_t bestContext(const ActiveView& view, std::uint8_t byte, double escapeFloor,
                         const EstimatorMemo* memo) {
  double bestEstimate = escapeFloor;
  std::int32_t bestOrder = kNoOrder;
  for (std::uint32_t m = view.orderCount; m-- > 0;) {
    const ContextStats& x = view.contexts[m];
    const int found = view.matchSymbol == byte
                          ? (view.matchSlot[m] == kNoSlot ? -1 : view.matchSlot[m])
                          : findSymbol(x.words, x.wordCount, byte);
    // No such child, or a wrapped count of 0: never the best.
    if (found < 0 || countOf(x.words[found]) == 0) continue;
    const std::uint32_t childCount = countOf(x.words[found]);
    const double f = memo != nullptr && m < memo->recipCount ? memo->storedRecip[m]
                                                             : storedRecipOf<Variant>(x.count);
    if (beatsQuickly<Variant>(childCount, f, bestEstimate))
      bestOrder = static_cast<std::int32_t>(m);
  }
  return bestOrder;
}

template std::int32_t bestContext<ExtendedPrecision>(const ActiveView&, std::uint8_t, double,
                                                     const EstimatorMemo*);
template std::int32_t bestContext<DoublePrecision>(const ActiveView&, std::uint8_t, double,
                                                   const EstimatorMemo*);
}  // namespace kestrel::model
