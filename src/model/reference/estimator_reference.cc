// The estimator's reference: every context's list walked, operation by
// operation.
#include "model/reference/estimator_reference.h"

#include "model/arithmetic.h"
#include "model/estimator_steps.h"

namespace kestrel::model {

// Adds the contexts from root to the deepest, each list in its own order. The masses are rounded
// after every addition, so the order of the contexts can affect the last bits.
template <class Variant>
EstimateResult estimateReference(const LinkedContextTree& tree, std::int32_t escapeCount,
                                 std::uint32_t byteIndex, FrequencyTable& table) {
  using W = typename Variant::Working;
  static_assert(kVariantSupported<Variant>,
                "this host's working type lacks the variant's precision");

  const double escapeFloor = internal::floorMass<Variant>(escapeCount, byteIndex);
  double mass[kAlphabetSize];
  // A symbol that is in no mixed context's list keeps exactly the floor.
  for (double& m : mass) m = escapeFloor;

  const std::uint32_t n = tree.orderCount();
  std::uint32_t mixedCount = 0;
  // Root's count alone decides whether anything is mixed; if not, all masses stay equal and
  // mixedCount is 0.
  if (internal::rootMixes(tree.node(LinkedContextTree::kRoot).count())) {
    // Contexts skipped below are still counted here, and in the n given to contextWeight.
    mixedCount = n;
    for (std::uint32_t j = 0; j < n; ++j) {
      const TreeNode& x = tree.node(tree.active(j));
      const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
      if (c1 <= 0) continue;  // a wrapped count: no finite weight
      const W weight = contextWeight<Variant>(c1, x.childCount, x.winCount, n, j, nullptr);
      for (NodeRef c = x.firstChild(); c != 0;) {
        const TreeNode& child = tree.node(c);
        const W term = static_cast<W>(child.count()) * weight;
        // Product and sum are formed in the working type, and only the stored mass is rounded to
        // binary64. Rounding the term first could change the extended variant's result.
        mass[child.symbol()] = static_cast<double>(term + static_cast<W>(mass[child.symbol()]));
        c = child.next;
      }
    }
  }
  internal::frequenciesOf<Variant>(mass, table);
  // The unmodified floor goes back to the caller because the order credit must compare against
  // this same value.
  return {escapeFloor, mixedCount};
}

template EstimateResult estimateReference<ExtendedPrecision>(const LinkedContextTree&, std::int32_t,
                                                             std::uint32_t, FrequencyTable&);
template EstimateResult estimateReference<DoublePrecision>(const LinkedContextTree&, std::int32_t,
                                                           std::uint32_t, FrequencyTable&);

}  // namespace kestrel::model
