// The symbol estimator's plain reference: the same table as estimate() and
// estimateExact() (symbol_estimator.h), evaluated over the linked tree's
// lists and computed from nothing remembered.
#ifndef KESTREL_MODEL_REFERENCE_ESTIMATOR_REFERENCE_H_
#define KESTREL_MODEL_REFERENCE_ESTIMATOR_REFERENCE_H_

#include <cstdint>

#include "model/frequency_table.h"
#include "model/reference/linked_context_tree.h"
#include "model/symbol_estimator.h"

namespace kestrel::model {

// The plain evaluation over the linked tree's lists, computed from nothing
// remembered: the reference both estimate() and estimateExact() are checked
// against.
template <class Variant>
EstimateResult estimateReference(const LinkedContextTree& tree, std::int32_t escapeCount,
                                 std::uint32_t byteIndex, FrequencyTable& table);

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_ESTIMATOR_REFERENCE_H_
