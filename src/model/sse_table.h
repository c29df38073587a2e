// SseTable: adaptive probability of the "byte is the most probable value" flag.
//
// 128 x 8 cells of 14-bit probabilities (units of 1/16384). The row is how
// dominant the mps is (mpsShare / 32, mpsShare = floor(4096 x mpsFreq / sum),
// 16..4095); the column packs three features of the deepest mixed context:
// bit 0 the last flag, bit 1 its most recent successor is the mps, bit 2 it
// has been credited at least half as often as it occurred. After the flag is
// coded the cell moves 1/256 of the way towards the outcome.
// Invariant: from their initial 128 x row + 64, cells stay within 64..16320,
// so neither outcome ever gets an empty interval.
//
// Calling order per byte: pickCell, code the flag with probability(cell),
// learn(cell, hit).
#ifndef KESTREL_MODEL_SSE_TABLE_H_
#define KESTREL_MODEL_SSE_TABLE_H_

#include <array>
#include <cstdint>

#include "model/active_view.h"
#include "model/symbol_estimator.h"

namespace kestrel::model {

inline constexpr std::uint32_t kSseRows = 128;
inline constexpr std::uint32_t kSseColumns = 8;
inline constexpr std::uint32_t kFlagTotal = 16384;

class SseTable {
 public:
  SseTable() { reset(); }

  void reset();

  // Index (row x 8 + column) of the cell for this byte. mixedCount is the
  // estimator's; with 2 or more the deepest mixed context is read from view.
  std::uint32_t pickCell(const FrequencyTable& table, std::uint32_t mixedCount,
                         const ActiveView& view) const;

  // P: the probability of a hit, 64..16320 out of 16384.
  std::uint32_t probability(std::uint32_t cell) const {
    return static_cast<std::uint32_t>(cells_[cell]);
  }

  void learn(std::uint32_t cell, bool hit) {
    std::int32_t& p = cells_[cell];
    if (hit) {
      p += (16383 - p) >> 8;
    } else {
      p -= p >> 8;
    }
    lastFlag_ = hit ? 1 : 0;
  }

  std::uint32_t lastFlag() const { return lastFlag_; }

 private:
  std::array<std::int32_t, kSseRows * kSseColumns> cells_;
  std::uint32_t lastFlag_ = 0;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_SSE_TABLE_H_
