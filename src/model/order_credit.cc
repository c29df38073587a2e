// OrderCredit: the deepest-first search for the best estimate.
#include "model/order_credit.h"

#include <cstring>
#include <type_traits>

#include "model/arithmetic.h"

namespace kestrel::model {

namespace {

// The order credit's one comparison: the extended variant compares the
// unrounded product, and stores it rounded.
template <class Variant>
bool beats(std::uint32_t childCount, double recip, double& bestEstimate) {
  using W = typename Variant::Working;
  const W v = static_cast<W>(childCount) * static_cast<W>(recip);
  if (!(v > static_cast<W>(bestEstimate))) return false;
  bestEstimate = static_cast<double>(v);
  return true;
}

// The same comparison without the working arithmetic. In the double
// variant the binary64 product is the working one. In the extended one the
// exact product P = count x recip is at hand as hi + lo, hi its binary64
// rounding (Veltkamp's split of recip into 26 and 26 bits makes both partial
// products exact for a count below 2^24, and Fast2Sum adds them): if hi is
// not the best, P lies on the same side of the best as hi, by at least half
// a binary64 unit, far beyond the 64-bit rounding; if hi is the best, the
// 64-bit rounding of P = best + lo exceeds the best exactly when lo exceeds
// half a 64-bit unit of the best's binade (a tie rounds to the best, whose
// 64-bit significand ends in zeros, so is even). The stored new best is the
// binary64 rounding of the 64-bit product, which SoftExtended forms without
// the unit.
template <class Variant>
bool beatsQuickly(std::uint32_t childCount, double recip, double& bestEstimate) {
  const double product = static_cast<double>(childCount) * recip;
  if constexpr (std::is_same_v<typename Variant::Working, double>) {
    if (!(product > bestEstimate)) return false;
    bestEstimate = product;
    return true;
  } else {
    if (product < bestEstimate) return false;
    if (product == bestEstimate) {
      const double spread = recip * 134217729.0;  // 2^27 + 1
      const double high = spread - (spread - recip);
      const double a = static_cast<double>(childCount) * high;
      const double b = static_cast<double>(childCount) * (recip - high);
      const double lo = b - (product - a);  // product == a + b rounded
      std::uint64_t bits;
      std::memcpy(&bits, &bestEstimate, sizeof bits);
      bits &= 0x7FF0000000000000u;
      double binade;
      std::memcpy(&binade, &bits, sizeof binade);
      if (!(lo > binade * 0x1p-64)) return false;
    }
    bestEstimate = static_cast<double>(SoftExtended(childCount) * SoftExtended(recip));
    return true;
  }
}

template <class Variant>
double storedRecipOf(std::uint32_t count) {
  using W = typename Variant::Working;
  const std::int32_t c1 = static_cast<std::int32_t>(count) - 1;
  return c1 <= 0 ? 0.0 : static_cast<double>(W(1) / static_cast<W>(c1));
}

}  // namespace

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

template <class Variant>
std::int32_t creditBestContextReference(LinkedContextTree& tree, std::uint8_t byte,
                                        double escapeFloor, std::int32_t& escapeCount) {
  double bestEstimate = escapeFloor;
  std::int32_t bestOrder = kNoOrder;
  for (std::uint32_t m = tree.orderCount(); m-- > 0;) {
    const TreeNode& x = tree.node(tree.active(m));
    const double f = storedRecipOf<Variant>(x.count());
    for (NodeRef c = x.firstChild(); c != 0; c = tree.node(c).next) {
      if (tree.node(c).symbol() != byte) continue;
      if (beats<Variant>(tree.node(c).count(), f, bestEstimate)) {
        bestOrder = static_cast<std::int32_t>(m);
      }
      break;
    }
  }
  if (bestOrder == kNoOrder) {
    ++escapeCount;
  } else {
    tree.creditWin(static_cast<std::uint32_t>(bestOrder));
  }
  return bestOrder;
}

template std::int32_t bestContext<ExtendedPrecision>(const ActiveView&, std::uint8_t, double,
                                                     const EstimatorMemo*);
template std::int32_t bestContext<DoublePrecision>(const ActiveView&, std::uint8_t, double,
                                                   const EstimatorMemo*);
template std::int32_t creditBestContextReference<ExtendedPrecision>(LinkedContextTree&,
                                                                    std::uint8_t, double,
                                                                    std::int32_t&);
template std::int32_t creditBestContextReference<DoublePrecision>(LinkedContextTree&, std::uint8_t,
                                                                  double, std::int32_t&);

}  // namespace kestrel::model
