// OrderCredit: after each byte, credit the context that predicted it best.
//
// The deepest active context whose own estimate of the byte (child count x
// stored 1 / (count - 1)) strictly beats both the floor mass and every deeper
// context's gets its winCount raised (modulo 65,536); when none beats the
// floor, escapeCount grows instead. Both counters feed the next estimates.
#ifndef KESTREL_MODEL_ORDER_CREDIT_H_
#define KESTREL_MODEL_ORDER_CREDIT_H_

#include <cstdint>

#include "model/context_tree.h"
#include "model/estimator_memo.h"

namespace kestrel::model {

inline constexpr std::int32_t kNoOrder = -1;

// Call after the byte is coded and before tree.update(). escapeFloor is the
// very value the estimator returned for this byte. Returns the credited order
// (an index into ActiveContexts) or kNoOrder when escapeCount was raised.
// memo: the one the estimator filled for this byte, if any.
template <class Variant>
std::int32_t creditBestContext(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                               std::int32_t& escapeCount, const EstimatorMemo* memo = nullptr);

// The same, with every list walked and nothing remembered: the reference
// that creditBestContext() is checked against.
template <class Variant>
std::int32_t creditBestContextReference(ContextTree& tree, std::uint8_t byte, double escapeFloor,
                                        std::int32_t& escapeCount);

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ORDER_CREDIT_H_
