// The order credit's reference: the deepest-first search in the working
// arithmetic, over the lists.
#include "model/reference/order_credit_reference.h"

#include "model/arithmetic.h"
#include "model/estimator_steps.h"

namespace kestrel::model {

namespace {

// The order credit's one comparison: the extended variant compares the
// unrounded product, and stores it rounded.
template <class Variant>
bool beats(std::uint32_t childCount, double recip, double& bestEstimate) {
  using W = typename Variant::Working;
  // Both factors are widened before multiplying, so the product is formed in W and not first
  // rounded to double.
  const W v = static_cast<W>(childCount) * static_cast<W>(recip);
  // Strict: a product equal to the stored estimate leaves the earlier, higher m in place.
  if (!(v > static_cast<W>(bestEstimate))) return false;
  bestEstimate = static_cast<double>(v);
  return true;
}

}  // namespace

template <class Variant>
std::int32_t creditBestContextReference(LinkedContextTree& tree, std::uint8_t byte,
                                        double escapeFloor, std::int32_t& escapeCount) {
  double bestEstimate = escapeFloor;
  std::int32_t bestOrder = kNoOrder;
  // Testing before the decrement keeps the unsigned m from wrapping inside the body: an
  // orderCount() of 3 visits 2, 1, 0.
  for (std::uint32_t m = tree.orderCount(); m-- > 0;) {
    const TreeNode& x = tree.node(tree.active(m));
    const double f = internal::storedRecipOf<Variant>(x.count());
    for (NodeRef c = x.firstChild(); c != 0; c = tree.node(c).next) {
      if (tree.node(c).symbol() != byte) continue;
      if (beats<Variant>(tree.node(c).count(), f, bestEstimate)) {
        bestOrder = static_cast<std::int32_t>(m);
      }
      // The first match ends this list, winner or not; lower orders are still tried, as their
      // estimate may be larger.
      break;
    }
  }
  // Also taken when the byte was found but no estimate exceeded escapeFloor.
  if (bestOrder == kNoOrder) {
    ++escapeCount;
  } else {
    // Credited after the loop, so orders that led only for a while get nothing.
    tree.creditWin(static_cast<std::uint32_t>(bestOrder));
  }
  return bestOrder;
}

// The template's body is in this .cc, so other sources can link only the variants instantiated
// here.
template std::int32_t creditBestContextReference<ExtendedPrecision>(LinkedContextTree&,
                                                                    std::uint8_t, double,
                                                                    std::int32_t&);
template std::int32_t creditBestContextReference<DoublePrecision>(LinkedContextTree&, std::uint8_t,
                                                                  double, std::int32_t&);

}  // namespace kestrel::model
