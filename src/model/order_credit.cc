// OrderCredit: the deepest-first search for the best estimate.
#include "model/order_credit.h"

#include "model/arithmetic.h"

namespace kestrel::model {

namespace {

// kPlain: every context's list walked and 1 / (count - 1) computed afresh,
// the reference that the looked-up and remembered values are checked against.
template <class Variant, bool kPlain>
std::int32_t credit(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                    std::int32_t& escapeCount, const EstimatorMemo* memo) {
  using W = typename Variant::Working;
  double bestEstimate = escapeFloor;
  std::int32_t bestOrder = kNoOrder;
  for (std::uint32_t m = tree.orderCount(); m-- > 0;) {
    const TreeNode& x = tree.node(tree.active(m));
    const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
    double f;
    if (!kPlain && memo != nullptr && m < memo->recipCount) {
      f = memo->storedRecip[m];
    } else {
      f = c1 <= 0 ? 0.0 : static_cast<double>(W(1) / static_cast<W>(c1));
    }
    std::uint32_t childCount = 0;  // 0: no such child (or a wrapped count: never the best)
    const ContextTree::ChildRow* children = kPlain ? nullptr : tree.childRow(m);
    const ChildCache::Pair* copy = kPlain || children != nullptr ? nullptr : tree.childCopy(m);
    if (children != nullptr) {
      if ((children->present[byte >> 6] >> (byte & 63)) & 1) childCount = children->word[byte] >> 8;
    } else if (copy != nullptr) {
      for (std::uint32_t t = 0; t < x.childCount; ++t) {
        if (static_cast<std::uint8_t>(copy[t].word) == byte) {
          childCount = copy[t].word >> 8;
          break;
        }
      }
    } else {
      for (NodeRef c = x.firstChild(); c != 0; c = tree.node(c).next) {
        if (tree.node(c).symbol() == byte) {
          childCount = tree.node(c).count();
          break;
        }
      }
    }
    if (childCount != 0) {
      // The extended variant compares the unrounded product.
      const W v = static_cast<W>(childCount) * static_cast<W>(f);
      if (v > static_cast<W>(bestEstimate)) {
        bestEstimate = static_cast<double>(v);
        bestOrder = static_cast<std::int32_t>(m);
      }
    }
  }
  if (bestOrder == kNoOrder) {
    ++escapeCount;
  } else {
    ++tree.mutableNode(tree.active(static_cast<std::uint32_t>(bestOrder))).winCount;
  }
  return bestOrder;
}

}  // namespace

template <class Variant>
std::int32_t creditBestContext(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                               std::int32_t& escapeCount, const EstimatorMemo* memo) {
  return credit<Variant, false>(tree, byte, escapeFloor, escapeCount, memo);
}

template <class Variant>
std::int32_t creditBestContextReference(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                                        std::int32_t& escapeCount) {
  return credit<Variant, true>(tree, byte, escapeFloor, escapeCount, nullptr);
}

template std::int32_t creditBestContext<ExtendedPrecision>(ContextTree&, std::uint8_t, double,
                                                           std::int32_t&, const EstimatorMemo*);
template std::int32_t creditBestContext<DoublePrecision>(ContextTree&, std::uint8_t, double,
                                                         std::int32_t&, const EstimatorMemo*);

template std::int32_t creditBestContextReference<ExtendedPrecision>(ContextTree&, std::uint8_t,
                                                                    double, std::int32_t&);
template std::int32_t creditBestContextReference<DoublePrecision>(ContextTree&, std::uint8_t,
                                                                  double, std::int32_t&);

}  // namespace kestrel::model
