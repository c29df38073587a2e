// EstimatorMemo: what the estimator keeps from byte to byte without changing
// a bit of its results, and what it hands the order credit.
//
// A context's weight is a pure function of its count, childCount and
// winCount and of its place (table row and column), and deep contexts with
// the same few small counts recur byte after byte: a set-associative cache
// of weights saves computing them where many contexts mix along a run.
// Per byte the memo holds every mixed context's weight and stored
// 1 / (count - 1), the latter for the order credit, which needs the very same
// value a moment later. It also names the mass kernel the estimator runs and
// counts how often the certified path had to fall back on the exact one.
// One memo serves one arithmetic variant for one run.
#ifndef KESTREL_MODEL_ESTIMATOR_MEMO_H_
#define KESTREL_MODEL_ESTIMATOR_MEMO_H_

#include <array>
#include <cstdint>
#include <utility>

#include "model/active_view.h"
#include "model/mass_kernels.h"
#include "model/tables/estimator_tables.h"

namespace kestrel::model {

class EstimatorMemo {
 public:
  struct Entry {
    std::uint64_t key;  // 0: empty
    double weight;
    double storedRecip;
  };
  static constexpr std::uint32_t kSetBits = 12;
  static constexpr std::uint32_t kWays = 2;

  explicit EstimatorMemo(const MassKernel& kernel = bestMassKernel()) : kernel(&kernel) {
    for (int row = 0; row < tables::kRows; ++row) {
      for (int col = 0; col < tables::kCols; ++col) {
        cells[row][col] = {
            {tables::winPriorOneChild[row][col], tables::winPriorManyChildren[row][col]},
            {tables::diversityOneChild[row][col], tables::diversityManyChildren[row][col]},
            tables::diversityCap[row][col]};
      }
    }
  }

  // The tables' cell for a context's place, its factors widened: [0] for a
  // context with one child, [1] for any other.
  struct TableCell {
    double prior[2];
    double strength[2];
    std::int32_t cap;
  };
  TableCell cells[tables::kRows][tables::kCols];

  // count - 1 below 2^24, childCount up to 256, winCount below 2^16.
  static std::uint64_t keyOf(std::int32_t c1, std::int32_t childCount, std::int32_t winCount,
                             int row, int col) {
    return ((static_cast<std::uint64_t>(c1) << 32) |
            (static_cast<std::uint64_t>(childCount) << 23) |
            (static_cast<std::uint64_t>(winCount) << 7) | (static_cast<std::uint64_t>(row) << 3) |
            static_cast<std::uint64_t>(col)) +
           1;
  }
  // The entry holding key (hit), or the one to fill with it. Each set keeps
  // its most recent entry first: a miss replaces the other one.
  Entry* find(std::uint64_t key, bool& hit) {
    Entry* set = &entries_[((key * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits)) * kWays];
    hit = set[0].key == key;
    if (hit) return &set[0];
    hit = set[1].key == key;
    std::swap(set[0], set[1]);  // the hit, or the older entry to replace, goes first
    return &set[0];
  }

  // Of ActiveContexts[0 .. recipCount), as the last estimate left them;
  // recipCount is 0 when it mixed nothing. A context with a wrapped count
  // has weight and stored recip 0.
  // Room for a whole vector past the last context.
  static constexpr std::size_t kPaddedCapacity = kActiveCapacity + 3;
  std::array<double, kPaddedCapacity> weight{};
  std::array<double, kPaddedCapacity> storedRecip{};
  std::uint32_t recipCount = 0;
  // Weights computed afresh are computed from these, all at once.
  std::array<WeightInputs, kPaddedCapacity> weightInputs{};

  // Whether the double variant (and the extended one in software) looks its
  // n weights up for this byte rather than computing them afresh; both give
  // the same weights. A lookup that
  // misses costs several times a vector lane, so the memo pays only where
  // more than seven in eight weights recur, as along a run at a high order
  // (zeros at /o1024: 94%; pic: 57%, which does not pay). Every 64th byte
  // looks up anyway, to notice when it starts paying; weights recur a byte
  // later, so such a trial takes two bytes, the first filling the memo and
  // the second counted.
  bool lookUpWeights(std::uint32_t n) {
    if (n < 32) return false;
    ++bytesSinceTrial_;
    if (bytesSinceTrial_ == 63) {
      fillingForTrial_ = true;
      return true;
    }
    if (bytesSinceTrial_ >= 64) {
      bytesSinceTrial_ = 0;
      return true;
    }
    return lookups_ == 0 || lookupMisses_ * 8 < lookups_;
  }
  void countLookups(std::uint32_t n, std::uint32_t misses) {
    if (fillingForTrial_) {
      fillingForTrial_ = false;
      return;
    }
    lookups_ += n;
    lookupMisses_ += misses;
    if (lookups_ >= (1u << 16)) {  // the recent past counts most
      lookups_ >>= 1;
      lookupMisses_ >>= 1;
    }
  }

  // What the contexts added to each value, all 0 between bytes (the kernel
  // clears them as it reads them).
  alignas(32) std::array<double, kAlphabetSize> added{};
  const MassKernel* kernel;
  std::uint64_t estimates = 0;       // bytes estimated with this memo
  std::uint64_t fallbacks = 0;       // of which the certified path could not vouch for
  std::uint64_t weightMisses = 0;    // weights looked up and not found
  std::uint64_t weightDeclines = 0;  // extended weights the double words could not vouch for

 private:
  std::array<Entry, (std::size_t{1} << kSetBits) * kWays> entries_{};
  std::uint32_t lookups_ = 0;
  std::uint32_t lookupMisses_ = 0;
  std::uint32_t bytesSinceTrial_ = 0;
  bool fillingForTrial_ = false;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ESTIMATOR_MEMO_H_
