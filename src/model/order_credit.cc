// OrderCredit: the deepest-first search for the best estimate.
#include "model/order_credit.h"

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

// The same comparison, decided in binary64 where that is sure to agree. The
// binary64 product is within 2^-53 of the exact one, relatively, and the
// working format's within 2^-64, so a binary64 product beyond the best by
// 2^-50 of it (the threshold itself rounded) decides the working format's
// comparison too; only a close call takes the working arithmetic. In the
// double variant the binary64 product is the working one.
template <class Variant>
bool beatsQuickly(std::uint32_t childCount, double recip, double& bestEstimate) {
  const double product = static_cast<double>(childCount) * recip;
  if constexpr (std::is_same_v<typename Variant::Working, double>) {
    if (!(product > bestEstimate)) return false;
    bestEstimate = product;
    return true;
  } else {
    if (product < bestEstimate * (1.0 - 0x1p-50)) return false;
    if (product > bestEstimate * (1.0 + 0x1p-50)) {
      bestEstimate = static_cast<double>(static_cast<typename Variant::Working>(childCount) *
                                         static_cast<typename Variant::Working>(recip));
      return true;
    }
    return beats<Variant>(childCount, recip, bestEstimate);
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
                          ? (view.matchSlot[m] == kNoMatch ? -1 : view.matchSlot[m])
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
