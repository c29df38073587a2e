// SymbolEstimator: the plain evaluation, operation by operation, and the
// sparse one the programs run, which gives the same bits.
#include "model/symbol_estimator.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/arithmetic.h"
#include "model/repeated_sum.h"
#include "model/tables/estimator_tables.h"

namespace kestrel::model {

namespace {

constexpr double kFloorFactor = 0.0009765625;  // 2^-10
constexpr double kMassTarget = 4194304.0;      // 2^22

// Ties to even in the default rounding mode.
inline std::int32_t roundToNearest(double y) { return static_cast<std::int32_t>(std::lrint(y)); }
inline std::int32_t roundToNearest(long double y) {
  return static_cast<std::int32_t>(std::lrint(y));
}

// Weight of mixed context j of n: recip x (h x q), stored.
template <class Variant>
inline double contextWeightOf(const TreeNode& x, std::int32_t c1, std::uint32_t n, int row,
                              std::uint32_t j, double* storedRecip = nullptr) {
  using W = typename Variant::Working;
  const std::int32_t d = x.childCount;
  const std::int32_t r = x.winCount;
  const int col = j < 7 ? static_cast<int>(j) : 7;

  const W recip = W(1) / static_cast<W>(c1);
  if (storedRecip != nullptr) *storedRecip = static_cast<double>(recip);
  const W k = static_cast<W>(d == 1 ? tables::winPriorOneChild[row][col]
                                    : tables::winPriorManyChildren[row][col]);
  W h = W(1);
  if (n >= 3) {
    const std::int32_t cap = tables::diversityCap[row][col];
    const W o = static_cast<W>(d == 1 ? tables::diversityOneChild[row][col]
                                      : tables::diversityManyChildren[row][col]);
    const std::int32_t m = c1 < cap ? c1 : cap;
    W h0 = static_cast<W>(m) - static_cast<W>(d);
    h0 = h0 * o;
    h0 = h0 * recip;
    h0 = h0 + W(1);
    if (!(h0 >= W(0))) h0 = W(0);
    const W oPlusOne = o + W(1);
    h = h0 / oPlusOne;
  }
  W q;
  const W trustNumerator = k + static_cast<W>(r);
  const W trustDenominator = static_cast<W>(c1) + k;
  if constexpr (Variant::kTrustThroughReciprocal) {
    const W inverse = W(1) / trustDenominator;
    q = trustNumerator * inverse;
  } else {
    q = trustNumerator / trustDenominator;
  }
  const W hq = h * q;
  return static_cast<double>(recip * hq);
}

template <class Variant>
double floorMass(std::int32_t escapeCount, std::uint32_t byteIndex) {
  using W = typename Variant::Working;
  const W floorProduct = static_cast<W>(escapeCount) * static_cast<W>(kFloorFactor);
  return static_cast<double>(floorProduct /
                             static_cast<W>(static_cast<std::uint64_t>(byteIndex) + 1));
}

// The root test: nothing is mixed while root's count - 1 is not positive.
inline bool rootMixes(const ContextTree& tree) {
  return static_cast<std::int32_t>(tree.node(ContextTree::kRoot).count()) - 1 > 0;
}

inline int rowFor(std::uint32_t n) { return n < 9 ? static_cast<int>(n) : 9; }

inline void fillWithFloor(double* mass, double floor) {
#if defined(__SSE2__)
  const __m128d value = _mm_set1_pd(floor);
  for (int s = 0; s < kAlphabetSize; s += 8) {
    _mm_store_pd(mass + s, value);
    _mm_store_pd(mass + s + 2, value);
    _mm_store_pd(mass + s + 4, value);
    _mm_store_pd(mass + s + 6, value);
  }
#else
  for (int s = 0; s < kAlphabetSize; ++s) mass[s] = floor;
#endif
}

// Bit s of touched: mass[s] differs from the floor. The masses are positive,
// so comparing as numbers is comparing bits.
inline void touchedValues(const double* mass, double floor, std::uint64_t* touched) {
#if defined(__SSE2__)
  const __m128d value = _mm_set1_pd(floor);
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    std::uint64_t bits = 0;
    for (int s = 0; s < 64; s += 8) {
      const double* at = mass + word * 64 + s;
      const int m0 = _mm_movemask_pd(_mm_cmpneq_pd(_mm_load_pd(at), value));
      const int m1 = _mm_movemask_pd(_mm_cmpneq_pd(_mm_load_pd(at + 2), value));
      const int m2 = _mm_movemask_pd(_mm_cmpneq_pd(_mm_load_pd(at + 4), value));
      const int m3 = _mm_movemask_pd(_mm_cmpneq_pd(_mm_load_pd(at + 6), value));
      bits |= static_cast<std::uint64_t>(m0 | (m1 << 2) | (m2 << 4) | (m3 << 6)) << s;
    }
    touched[word] = bits;
  }
#else
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    std::uint64_t bits = 0;
    for (int s = 0; s < 64; ++s) {
      bits |= static_cast<std::uint64_t>(mass[word * 64 + s] != floor) << s;
    }
    touched[word] = bits;
  }
#endif
}

}  // namespace

template <class Variant>
EstimateResult estimateReference(const ContextTree& tree, std::int32_t escapeCount,
                                 std::uint32_t byteIndex, FrequencyTable& table) {
  using W = typename Variant::Working;
  static_assert(kVariantSupported<Variant>,
                "this host's working type lacks the variant's precision");

  const double escapeFloor = floorMass<Variant>(escapeCount, byteIndex);
  double mass[kAlphabetSize];
  for (double& m : mass) m = escapeFloor;

  const std::uint32_t n = tree.orderCount();
  std::uint32_t mixedCount = 0;
  if (rootMixes(tree)) {
    mixedCount = n;
    const int row = rowFor(n);
    for (std::uint32_t j = 0; j < n; ++j) {
      const TreeNode& x = tree.node(tree.active(j));
      const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
      if (c1 <= 0) continue;  // a wrapped count: no finite weight
      const W weight = contextWeightOf<Variant>(x, c1, n, row, j);
      for (NodeRef c = x.firstChild(); c != 0;) {
        const TreeNode& child = tree.node(c);
        const W term = static_cast<W>(child.count()) * weight;
        mass[child.symbol()] = static_cast<double>(term + static_cast<W>(mass[child.symbol()]));
        c = child.next;
      }
    }
  }

  W massTotal = W(0);
  for (const double m : mass) massTotal = massTotal + static_cast<W>(m);
  const W scale = massTotal > W(0) ? static_cast<W>(kMassTarget) / massTotal : W(0);

  std::int32_t sum = 0;
  std::int32_t best = 0;
  std::uint8_t mps = 0;
  for (int s = 0; s < kAlphabetSize; ++s) {
    const W scaled = scale * static_cast<W>(mass[s]);
    const std::int32_t f = roundToNearest(scaled + W(1));
    table.freq[s] = f;
    sum += f;
    if (f > best) {
      best = f;
      mps = static_cast<std::uint8_t>(s);
    }
  }
  table.sum = sum;
  table.mps = mps;
  table.mpsFreq = best;
  return {escapeFloor, mixedCount};
}

// Most values are touched by no context and keep the floor mass, so they
// all get one frequency, and the total adds runs of equal floors, which
// addRepeated does in one step per binade with the one-by-one bits.
template <class Variant>
EstimateResult estimate(const ContextTree& tree, std::int32_t escapeCount, std::uint32_t byteIndex,
                        FrequencyTable& table, EstimatorMemo* memo) {
  using W = typename Variant::Working;
  static_assert(kVariantSupported<Variant>,
                "this host's working type lacks the variant's precision");

  const double escapeFloor = floorMass<Variant>(escapeCount, byteIndex);
  alignas(16) double mass[kAlphabetSize];
  fillWithFloor(mass, escapeFloor);

  const std::uint32_t n = tree.orderCount();
  std::uint32_t mixedCount = 0;
  if (memo != nullptr) memo->recipCount = 0;
  if (rootMixes(tree)) {
    mixedCount = n;
    if (memo != nullptr) memo->recipCount = n;
    const int row = rowFor(n);
    // One term per value and context, so the order within a context is free.
    const auto add = [&](std::uint32_t childWord, W weight) {
      const auto s = static_cast<std::uint8_t>(childWord);
      const W term = static_cast<W>(childWord >> 8) * weight;
      mass[s] = static_cast<double>(term + static_cast<W>(mass[s]));
    };
    // The lists are chains of dependent loads, mostly cache misses beyond
    // the first orders: walk a group of them side by side so that their
    // misses overlap, then add the terms in ascending order as required.
    constexpr std::uint32_t kGroup = 8;
    std::uint32_t childWords[kGroup][kAlphabetSize + 1];  // + 1: a finished cursor's scratch
    std::uint32_t lengths[kGroup];
    for (std::uint32_t first = 0; first < n; first += kGroup) {
      const std::uint32_t end = n - first < kGroup ? n : first + kGroup;
      NodeRef cursor[kGroup] = {};
      const ChildCache::Pair* copies[kGroup] = {};
      for (std::uint32_t& length : lengths) length = 0;
      for (std::uint32_t j = first; j < end; ++j) {
        const TreeNode& x = tree.node(tree.active(j));
        if (static_cast<std::int32_t>(x.count()) - 1 > 0 && tree.childRow(j) == nullptr) {
          copies[j - first] = tree.childCopy(j);
          if (copies[j - first] == nullptr) cursor[j - first] = x.firstChild();
        }
      }
      // Branch-free steps: a finished cursor sits on the overflow node, whose
      // next is 0, and stops counting. A list holds each value at most once.
      for (std::uint32_t round = 0; round < kAlphabetSize; ++round) {
        NodeRef any = 0;
        for (std::uint32_t k = 0; k < kGroup; ++k) {
          const TreeNode& child = tree.node(cursor[k]);
          childWords[k][lengths[k]] = child.word;
          lengths[k] += cursor[k] != 0 ? 1 : 0;
          cursor[k] = child.next;
          any |= cursor[k];
        }
        if (any == 0) break;
      }
      for (std::uint32_t j = first; j < end; ++j) {
        const TreeNode& x = tree.node(tree.active(j));
        const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
        if (c1 <= 0) {
          if (memo != nullptr) memo->storedRecip[j] = 0.0;
          continue;
        }
        W weight;
        if (memo != nullptr && x.childCount < 512) {
          const int col = j < 7 ? static_cast<int>(j) : 7;
          const std::uint64_t key = EstimatorMemo::keyOf(c1, x.childCount, x.winCount, row, col);
          EstimatorMemo::Entry& entry = memo->slot(key);
          if (entry.key != key) {
            entry.key = key;
            entry.weight = contextWeightOf<Variant>(x, c1, n, row, j, &entry.storedRecip);
          }
          weight = entry.weight;
          memo->storedRecip[j] = entry.storedRecip;
        } else {
          double storedRecip;
          weight = contextWeightOf<Variant>(x, c1, n, row, j, &storedRecip);
          if (memo != nullptr) memo->storedRecip[j] = storedRecip;
        }
        if (const ContextTree::ChildRow* children = tree.childRow(j)) {
          for (int word = 0; word < kAlphabetSize / 64; ++word) {
            for (std::uint64_t bits = children->present[word]; bits != 0; bits &= bits - 1) {
              add(children->word[word * 64 + std::countr_zero(bits)], weight);
            }
          }
        } else if (const ChildCache::Pair* copy = copies[j - first]) {
          for (std::uint32_t t = 0; t < x.childCount; ++t) add(copy[t].word, weight);
        } else {
          for (std::uint32_t t = 0; t < lengths[j - first]; ++t)
            add(childWords[j - first][t], weight);
        }
      }
    }
  }

  // A value still holding the floor's bits counts as untouched, whether a
  // context added nothing to it or only zero terms: either way its mass is
  // the floor, which is all the passes below rely on.
  std::uint64_t touched[kAlphabetSize / 64];
  touchedValues(mass, escapeFloor, touched);

  const W floorValue = escapeFloor;
  W massTotal = W(0);
  int next = 0;  // the first value not yet added
  int touchedCount = 0;
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    for (std::uint64_t bits = touched[word]; bits != 0; bits &= bits - 1) {
      const int s = word * 64 + std::countr_zero(bits);
      const int gap = s - next;
      // A short run costs less added plainly than addRepeated's set-up,
      // which sits on the accumulator's chain.
      if (gap < 32) {
        for (int t = 0; t < gap; ++t) massTotal = massTotal + floorValue;
      } else {
        massTotal = addRepeated(massTotal, floorValue, static_cast<std::uint32_t>(gap));
      }
      massTotal = massTotal + static_cast<W>(mass[s]);
      next = s + 1;
      ++touchedCount;
    }
  }
  massTotal = addRepeated(massTotal, floorValue, static_cast<std::uint32_t>(kAlphabetSize - next));
  const W scale = massTotal > W(0) ? static_cast<W>(kMassTarget) / massTotal : W(0);

  const W floorScaled = scale * floorValue;
  const std::int32_t floorFreq = roundToNearest(floorScaled + W(1));
  table.freq.fill(floorFreq);
  std::int32_t sum = floorFreq * (kAlphabetSize - touchedCount);

  // Of the untouched values only the smallest can be the mps.
  int firstUntouched = kAlphabetSize;
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    if (~touched[word] != 0) {
      firstUntouched = word * 64 + std::countr_one(touched[word]);
      break;
    }
  }
  // The roundings are independent of one another; the running sum and
  // maximum, a chain, come after in integers.
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    for (std::uint64_t bits = touched[word]; bits != 0; bits &= bits - 1) {
      const int s = word * 64 + std::countr_zero(bits);
      const W scaled = scale * static_cast<W>(mass[s]);
      table.freq[s] = roundToNearest(scaled + W(1));
    }
  }
  std::int32_t best = 0;
  int mps = 0;
  for (int word = 0; word < kAlphabetSize / 64; ++word) {
    for (std::uint64_t bits = touched[word]; bits != 0; bits &= bits - 1) {
      const int s = word * 64 + std::countr_zero(bits);
      const std::int32_t f = table.freq[s];
      sum += f;
      const bool larger = f > best;
      best = larger ? f : best;
      mps = larger ? s : mps;
    }
  }
  // The first largest in ascending order: the floor's first value wins a tie
  // if it comes before the touched one.
  if (firstUntouched < kAlphabetSize &&
      (floorFreq > best || (floorFreq == best && firstUntouched < mps))) {
    best = floorFreq;
    mps = firstUntouched;
  }
  table.sum = sum;
  table.mps = static_cast<std::uint8_t>(mps);
  table.mpsFreq = best;
  return {escapeFloor, mixedCount};
}

template EstimateResult estimate<ExtendedPrecision>(const ContextTree&, std::int32_t, std::uint32_t,
                                                    FrequencyTable&, EstimatorMemo*);
template EstimateResult estimate<DoublePrecision>(const ContextTree&, std::int32_t, std::uint32_t,
                                                  FrequencyTable&, EstimatorMemo*);
template EstimateResult estimateReference<ExtendedPrecision>(const ContextTree&, std::int32_t,
                                                             std::uint32_t, FrequencyTable&);
template EstimateResult estimateReference<DoublePrecision>(const ContextTree&, std::int32_t,
                                                           std::uint32_t, FrequencyTable&);

}  // namespace kestrel::model
