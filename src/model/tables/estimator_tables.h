// Constant tables of the symbol estimator, 10 rows by 8 columns.
//
// Read at [row][col] with row = min(number of active contexts, 9) and
// col = min(order of the context, 7). The factor tables hold binary32 values,
// widened exactly where they are used: the decimal rounded straight to
// binary64 would give other frequencies. Cells that no row/column pair reads
// are kept as they stand.
#ifndef KESTREL_MODEL_TABLES_ESTIMATOR_TABLES_H_
#define KESTREL_MODEL_TABLES_ESTIMATOR_TABLES_H_

#include <cstdint>

namespace kestrel::model::tables {

inline constexpr int kRows = 10;
inline constexpr int kCols = 8;

// Prior k of the trust factor (k + winCount) / (count - 1 + k).
extern const float winPriorOneChild[kRows][kCols];
extern const float winPriorManyChildren[kRows][kCols];
// Strength o of the diversity factor, read from 3 active contexts on.
extern const float diversityOneChild[kRows][kCols];
extern const float diversityManyChildren[kRows][kCols];
// Cap on count - 1 in the diversity factor.
extern const std::int32_t diversityCap[kRows][kCols];

}  // namespace kestrel::model::tables

#endif  // KESTREL_MODEL_TABLES_ESTIMATOR_TABLES_H_
