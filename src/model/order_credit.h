// OrderCredit: after each byte, credit the context that predicted it best.
//
// The deepest active context whose own estimate of the byte (child count x
// stored 1 / (count - 1)) strictly beats both the floor mass and every deeper
// context's gets its winCount raised (modulo 65,536); when none beats the
// floor, escapeCount grows instead. Both counters feed the next estimates.
#ifndef KESTREL_MODEL_ORDER_CREDIT_H_
#define KESTREL_MODEL_ORDER_CREDIT_H_

#include <cstdint>

#include "model/active_view.h"
#include "model/estimator_memo.h"

namespace kestrel::model {

inline constexpr std::int32_t kNoOrder = -1;

// The order (an index into the active contexts) whose estimate of byte is
// the best, or kNoOrder when none beats escapeFloor, the very value the
// estimator returned for this byte. view: the one the estimator read.
// memo: the one the estimator filled for this byte, if any.
template <class Variant>
std::int32_t bestContext(const ActiveView& view, std::uint8_t byte, double escapeFloor,
                         const EstimatorMemo* memo = nullptr);

namespace internal {

// The extended variant's order credit, without the x87 unit. productError:
// P - product exactly, for P = childCount x recip and product its binary64
// rounding (childCount below 2^24). storedExtendedProduct: the binary64
// rounding of P's 64-bit rounding, as the variant stores a new best, from
// hi = product and lo = productError.
double productError(std::uint32_t childCount, double recip, double product);
double storedExtendedProduct(std::uint32_t childCount, double recip, double hi, double lo);

}  // namespace internal

// Credits the best context of `tree` (any tree with creditWin(order)), or
// raises escapeCount. Call after the byte is coded and before tree.update().
// Returns the credited order or kNoOrder.
template <class Variant, class Tree>
std::int32_t creditBestContext(Tree& tree, const ActiveView& view, std::uint8_t byte,
                               double escapeFloor, std::int32_t& escapeCount,
                               const EstimatorMemo* memo = nullptr) {
  const std::int32_t order = bestContext<Variant>(view, byte, escapeFloor, memo);
  if (order == kNoOrder) {
    ++escapeCount;
  } else {
    tree.creditWin(static_cast<std::uint32_t>(order));
  }
  return order;
}

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ORDER_CREDIT_H_
