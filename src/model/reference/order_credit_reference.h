// The order credit's plain reference: the same credit as
// creditBestContext() (order_credit.h), on the linked tree, every list
// walked and nothing remembered.
#ifndef KESTREL_MODEL_REFERENCE_ORDER_CREDIT_REFERENCE_H_
#define KESTREL_MODEL_REFERENCE_ORDER_CREDIT_REFERENCE_H_

#include <cstdint>

#include "model/order_credit.h"
#include "model/reference/linked_context_tree.h"

namespace kestrel::model {

// The same on the linked tree, every list walked and nothing remembered:
// the reference that creditBestContext() is checked against.
template <class Variant>
std::int32_t creditBestContextReference(LinkedContextTree& tree, std::uint8_t byte,
                                        double escapeFloor, std::int32_t& escapeCount);

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_ORDER_CREDIT_REFERENCE_H_
