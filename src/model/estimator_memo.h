// EstimatorMemo: what the estimator may remember from byte to byte without
// changing a bit of its results.
//
// A context's weight is a pure function of its count, childCount and
// winCount and of its place (table row and column), and deep contexts with
// the same few small counts recur byte after byte; a direct-mapped cache of
// weights saves their three divisions. The estimator also leaves each active
// context's stored 1 / (count - 1) for the order credit, which needs the very
// same value a moment later.
// One memo serves one arithmetic variant for one run.
#ifndef KESTREL_MODEL_ESTIMATOR_MEMO_H_
#define KESTREL_MODEL_ESTIMATOR_MEMO_H_

#include <array>
#include <cstdint>

#include "model/active_view.h"

namespace kestrel::model {

class EstimatorMemo {
 public:
  struct Entry {
    std::uint64_t key;  // 0: empty
    double weight;
    double storedRecip;
  };
  static constexpr std::uint32_t kEntries = 4096;

  // count - 1 below 2^24, childCount up to 256, winCount below 2^16.
  static std::uint64_t keyOf(std::int32_t c1, std::int32_t childCount, std::int32_t winCount,
                             int row, int col) {
    return ((static_cast<std::uint64_t>(c1) << 32) |
            (static_cast<std::uint64_t>(childCount) << 23) |
            (static_cast<std::uint64_t>(winCount) << 7) | (static_cast<std::uint64_t>(row) << 3) |
            static_cast<std::uint64_t>(col)) +
           1;
  }
  Entry& slot(std::uint64_t key) { return entries_[(key * 0x9E3779B97F4A7C15ull) >> (64 - 12)]; }

  // Stored recips of ActiveContexts[0 .. recipCount), as the last estimate
  // left them; recipCount is 0 when it mixed nothing.
  std::array<double, kActiveCapacity> storedRecip{};
  std::uint32_t recipCount = 0;

 private:
  static_assert(kEntries == 1u << 12);
  std::array<Entry, kEntries> entries_{};
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ESTIMATOR_MEMO_H_
