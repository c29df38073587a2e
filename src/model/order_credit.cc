// OrderCredit: the deepest-first search for the best estimate.
#include "model/order_credit.h"

#include "model/arithmetic.h"

namespace kestrel::model {

template <class Variant>
std::int32_t creditBestContext(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                               std::int32_t& escapeCount) {
  using W = typename Variant::Working;
  double bestEstimate = escapeFloor;
  std::int32_t bestOrder = kNoOrder;
  for (std::uint32_t m = tree.orderCount(); m-- > 0;) {
    const TreeNode& x = tree.node(tree.active(m));
    const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
    const double f = c1 <= 0 ? 0.0 : static_cast<double>(W(1) / static_cast<W>(c1));
    for (NodeRef c = x.firstChild(); c != 0;) {
      const TreeNode& child = tree.node(c);
      if (child.symbol() == byte) {
        // The extended variant compares the unrounded product.
        const W v = static_cast<W>(child.count()) * static_cast<W>(f);
        if (v > static_cast<W>(bestEstimate)) {
          bestEstimate = static_cast<double>(v);
          bestOrder = static_cast<std::int32_t>(m);
        }
        break;
      }
      c = child.next;
    }
  }
  if (bestOrder == kNoOrder) {
    ++escapeCount;
  } else {
    ++tree.mutableNode(tree.active(static_cast<std::uint32_t>(bestOrder))).winCount;
  }
  return bestOrder;
}

template std::int32_t creditBestContext<ExtendedPrecision>(ContextTree&, std::uint8_t, double, std::int32_t&);
template std::int32_t creditBestContext<DoublePrecision>(ContextTree&, std::uint8_t, double, std::int32_t&);

}  // namespace kestrel::model
