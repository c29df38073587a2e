// SymbolEstimator: mixes the active contexts into one frequency table.
//
// Each active context adds, for every byte value that followed it, its own
// estimate (child count / (count - 1)) times a weight
//   recip (1 / (count - 1)) x diversityFactor x trustFactor,
// and every value gets the floor escapeFloor = escapeCount x 2^-10 / (i + 1).
// The masses are scaled to total 2^22, 1 is added, and each is rounded to an
// integer, ties to even. Every operation is fixed in order and precision (see
// arithmetic.h): encoder and decoder must produce the same table bit for bit.
#ifndef KESTREL_MODEL_SYMBOL_ESTIMATOR_H_
#define KESTREL_MODEL_SYMBOL_ESTIMATOR_H_

#include <cstdint>

#include "model/active_view.h"
#include "model/estimator_memo.h"
#include "model/frequency_table.h"

namespace kestrel::model {

struct EstimateResult {
  double escapeFloor;        // the floor mass, which the order credit must beat
  std::uint32_t mixedCount;  // contexts mixed: orderCount, or 0 if root's count <= 1
};

// Computes the table for the byte at index byteIndex (0 for the first byte)
// from the active contexts. REQUIRES: escapeCount >= 1. An active context
// whose 24-bit count has wrapped to 0 or 1 adds no mass; it still counts in
// mixedCount and in the table row. memo, if given, remembers weights from
// byte to byte and is left ready for the order credit.
template <class Variant>
EstimateResult estimate(const ActiveView& view, std::int32_t escapeCount, std::uint32_t byteIndex,
                        FrequencyTable& table, EstimatorMemo* memo = nullptr);

// The same result, every operation in the variant's arithmetic in the order
// the format fixes: what estimate() falls back on.
template <class Variant>
EstimateResult estimateExact(const ActiveView& view, std::int32_t escapeCount,
                             std::uint32_t byteIndex, FrequencyTable& table,
                             EstimatorMemo* memo = nullptr);

// The stored weight of mixed context j of n with count - 1 = c1 >= 1, in the
// variant's arithmetic, and its stored 1 / c1.
template <class Variant>
double contextWeight(std::int32_t c1, std::int32_t childCount, std::int32_t winCount,
                     std::uint32_t n, std::uint32_t j, double* storedRecip);

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_SYMBOL_ESTIMATOR_H_
