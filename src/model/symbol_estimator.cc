// SymbolEstimator: the plain evaluations, operation by operation.
#include "model/symbol_estimator.h"

#include <cmath>
#include <memory>
#include <type_traits>

#include "model/arithmetic.h"
#include "model/estimator_steps.h"
#include "model/extended_weights.h"
#include "model/tables/estimator_tables.h"

namespace kestrel::model {

namespace {

using internal::floorMass;
using internal::frequenciesOf;
using internal::rootMixes;
using internal::rowFor;

// Weight of mixed context j of n: recip x (h x q), stored; recip is stored
// too, for the order credit.
template <class Variant>
double contextWeightOf(std::int32_t c1, std::int32_t d, std::int32_t r, std::uint32_t n, int row,
                       std::uint32_t j, double* storedRecip = nullptr) {
  using W = typename Variant::Working;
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

}  // namespace

template <class Variant>
EstimateResult estimateExact(const ActiveView& view, std::int32_t escapeCount,
                             std::uint32_t byteIndex, FrequencyTable& table, EstimatorMemo* memo) {
  using W = typename Variant::Working;
  static_assert(kVariantSupported<Variant>,
                "this host's working type lacks the variant's precision");

  const double escapeFloor = floorMass<Variant>(escapeCount, byteIndex);
  double mass[kAlphabetSize];
  for (double& m : mass) m = escapeFloor;

  const std::uint32_t n = view.orderCount;
  std::uint32_t mixedCount = 0;
  if (memo != nullptr) memo->recipCount = 0;
  if (rootMixes(view.rootCount)) {
    mixedCount = n;
    if (memo != nullptr) memo->recipCount = n;
    const int row = rowFor(n);
    for (std::uint32_t j = 0; j < n; ++j) {
      const ContextStats& x = view.contexts[j];
      const std::int32_t c1 = static_cast<std::int32_t>(x.count) - 1;
      if (c1 <= 0) {  // a wrapped count: no finite weight
        if (memo != nullptr) memo->storedRecip[j] = 0.0;
        continue;
      }
      double storedRecip;
      const W weight =
          contextWeightOf<Variant>(c1, x.childCount, x.winCount, n, row, j, &storedRecip);
      if (memo != nullptr) memo->storedRecip[j] = storedRecip;
      // One term per value and context, so the order within a context is free.
      for (std::uint32_t t = 0; t < x.wordCount; ++t) {
        const std::uint8_t s = symbolOf(x.words[t]);
        const W term = static_cast<W>(countOf(x.words[t])) * weight;
        mass[s] = static_cast<double>(term + static_cast<W>(mass[s]));
      }
    }
  }
  frequenciesOf<Variant>(mass, table);
  return {escapeFloor, mixedCount};
}

// How far the certified path's values y may lie from the exact ones,
// relative to y, with n contexts mixed: (16 n + 1200) x 2^-53, twice the
// bound docs/performance.md derives, for the roundings of the test itself.
inline double certifiedBound(std::uint32_t n) {
  return static_cast<double>(16 * n + 1200) * 0x1p-53;
}

// Where the extended variant's weights and floor come from double words one
// at a time too: in software, whose divisions cost more; the x87 unit's
// chain is faster than one lane of them.
template <class Variant>
constexpr bool kWordsOneAtATime =
    !std::is_same_v<typename Variant::Working, double> && !kComputesOnX87Unit<Variant>;

// A context's weight inputs as its table cell gives them.
inline WeightInputs inputsOf(const EstimatorMemo::TableCell& cell, std::int32_t c1,
                             std::int32_t childCount, std::int32_t winCount) {
  const int many = childCount == 1 ? 0 : 1;
  return {c1,
          c1 < cell.cap ? c1 : cell.cap,
          childCount,
          winCount,
          cell.prior[many],
          cell.strength[many]};
}

// A weight not in the memo.
template <class Variant>
double freshWeight(std::int32_t c1, std::int32_t d, std::int32_t r, std::uint32_t n, int row,
                   std::uint32_t j, EstimatorMemo& memo, double& storedRecip) {
  if constexpr (kWordsOneAtATime<Variant>) {
    const int col = j < 7 ? static_cast<int>(j) : 7;
    double weight;
    if (internal::certifiedExtendedWeight(inputsOf(memo.cells[row][col], c1, d, r), n >= 3, weight,
                                          storedRecip)) {
      return weight;
    }
    ++memo.weightDeclines;
  }
  return contextWeightOf<Variant>(c1, d, r, n, row, j, &storedRecip);
}

// The weights through the memo: a deep context's few small counts recur,
// found a byte later one order further down.
template <class Variant>
void memoisedWeights(const ActiveView& view, std::uint32_t n, int row, EstimatorMemo& memo) {
  for (std::uint32_t j = 0; j < n; ++j) {
    const ContextStats& x = view.contexts[j];
    const std::int32_t c1 = static_cast<std::int32_t>(x.count) - 1;
    if (c1 <= 0) {
      memo.weight[j] = 0.0;
      memo.storedRecip[j] = 0.0;
      continue;
    }
    const int col = j < 7 ? static_cast<int>(j) : 7;
    const std::uint64_t key = EstimatorMemo::keyOf(c1, x.childCount, x.winCount, row, col);
    bool hit;
    EstimatorMemo::Entry* entry = memo.find(key, hit);
    if (!hit) {
      ++memo.weightMisses;
      entry->key = key;
      entry->weight =
          freshWeight<Variant>(c1, x.childCount, x.winCount, n, row, j, memo, entry->storedRecip);
    }
    memo.weight[j] = entry->weight;
    memo.storedRecip[j] = entry->storedRecip;
  }
}

// Weights of the mixed contexts, exactly as the format computes them, and
// their stored recips; a context with a wrapped count gets 0 for both. A few
// are computed afresh, several at once, and many looked up. The extended
// variant's come from double words, the few they cannot vouch for in its
// own arithmetic.
template <class Variant>
void weightsOf(const ActiveView& view, std::uint32_t n, EstimatorMemo& memo) {
  const int row = rowFor(n);
  // Where many contexts mix, a lookup that misses costs the x87 unit less
  // than a lane of double words: pic, 112 contexts a byte, runs 3 to 6%
  // faster always looking up. Without lanes the unit's chain always wins.
  const bool lookUp = kComputesOnX87Unit<Variant> ? n >= 32 || !memo.kernel->extendedWeightsInLanes
                                                  : memo.lookUpWeights(n);
  if (lookUp) {
    const std::uint64_t missesBefore = memo.weightMisses;
    memoisedWeights<Variant>(view, n, row, memo);
    memo.countLookups(n, static_cast<std::uint32_t>(memo.weightMisses - missesBefore));
    return;
  }
  WeightInputs* inputs = memo.weightInputs.data();
  const EstimatorMemo::TableCell* cells = memo.cells[row];
  for (std::uint32_t j = 0; j < n; ++j) {
    const ContextStats& x = view.contexts[j];
    const std::int32_t c1 = static_cast<std::int32_t>(x.count) - 1;
    // A wrapped count is given c1 = 1 here and its results replaced below.
    inputs[j] = inputsOf(cells[j < 7 ? j : 7], c1 > 0 ? c1 : 1, x.childCount, x.winCount);
  }
  // The entries past the last context make whole vectors; their results
  // are never read.
  for (std::uint32_t j = n; j % 4 != 0; ++j) inputs[j] = {1, 1, 1, 0, 0.0, 0.0};
  double* weight = memo.weight.data();
  double* storedRecip = memo.storedRecip.data();
  if constexpr (std::is_same_v<typename Variant::Working, double>) {
    memo.kernel->binaryWeights(inputs, n, n >= 3, weight, storedRecip);
  } else {
    memo.kernel->extendedWeights(inputs, n, n >= 3, weight, storedRecip);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (weight[j] != weight[j]) {
        ++memo.weightDeclines;
        weight[j] = contextWeightOf<Variant>(inputs[j].c1, inputs[j].childCount, inputs[j].winCount,
                                             n, row, j, &storedRecip[j]);
      }
    }
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    if (static_cast<std::int32_t>(view.contexts[j].count) - 1 <= 0) {
      weight[j] = 0.0;
      storedRecip[j] = 0.0;
    }
  }
}

// The masses with the given weights in the variant's arithmetic, and the
// table from them: the exact path, for the bytes the certified one declines.
template <class Variant>
void exactFromWeights(const ActiveView& view, std::uint32_t n, double escapeFloor,
                      const double* weights, FrequencyTable& table) {
  using W = typename Variant::Working;
  double mass[kAlphabetSize];
  for (double& m : mass) m = escapeFloor;
  for (std::uint32_t j = 0; j < n; ++j) {
    const ContextStats& x = view.contexts[j];
    if (static_cast<std::int32_t>(x.count) - 1 <= 0) continue;
    const W weight = weights[j];
    for (std::uint32_t t = 0; t < x.wordCount; ++t) {
      const std::uint8_t s = symbolOf(x.words[t]);
      const W term = static_cast<W>(countOf(x.words[t])) * weight;
      mass[s] = static_cast<double>(term + static_cast<W>(mass[s]));
    }
  }
  frequenciesOf<Variant>(mass, table);
}

// Weights and floor exactly; masses, total and roundings in binary64 in any
// order, vouched for by the kernel against the bound, else the exact path.
template <class Variant>
EstimateResult estimateWith(const ActiveView& view, std::int32_t escapeCount,
                            std::uint32_t byteIndex, FrequencyTable& table, EstimatorMemo& memo) {
  double escapeFloor;
  if (!kWordsOneAtATime<Variant> ||
      !internal::certifiedExtendedFloor(escapeCount, byteIndex, escapeFloor)) {
    escapeFloor = floorMass<Variant>(escapeCount, byteIndex);
  }
  const std::uint32_t n = rootMixes(view.rootCount) ? view.orderCount : 0;
  memo.recipCount = n;
  ++memo.estimates;
  double* added = memo.added.data();
  const MassKernel& kernel = *memo.kernel;
  // Root's terms, where its counts come by symbol, are added in the
  // kernel's pass over the values.
  const std::uint32_t* dense = nullptr;
  double denseWeight = 0.0;
  if (n != 0) {
    weightsOf<Variant>(view, n, memo);
    dense = view.contexts[0].dense;
    denseWeight = memo.weight[0];
    const std::uint32_t first = dense != nullptr ? 1 : 0;
    kernel.addTerms(view.contexts.data() + first, n - first, memo.weight.data() + first, added);
  }
  if (!kernel.frequencies(added, dense, denseWeight, escapeFloor, certifiedBound(n), table)) {
    ++memo.fallbacks;
    exactFromWeights<Variant>(view, n, escapeFloor, memo.weight.data(), table);
  }
  return {escapeFloor, n};
}

template <class Variant>
EstimateResult estimate(const ActiveView& view, std::int32_t escapeCount, std::uint32_t byteIndex,
                        FrequencyTable& table, EstimatorMemo* memo) {
  if (memo != nullptr) return estimateWith<Variant>(view, escapeCount, byteIndex, table, *memo);
  const auto own = std::make_unique<EstimatorMemo>();
  return estimateWith<Variant>(view, escapeCount, byteIndex, table, *own);
}

template <class Variant>
double contextWeight(std::int32_t c1, std::int32_t childCount, std::int32_t winCount,
                     std::uint32_t n, std::uint32_t j, double* storedRecip) {
  return contextWeightOf<Variant>(c1, childCount, winCount, n, rowFor(n), j, storedRecip);
}

#define KESTREL_ESTIMATOR_INSTANCES(V)                                                      \
  template EstimateResult estimate<V>(const ActiveView&, std::int32_t, std::uint32_t,       \
                                      FrequencyTable&, EstimatorMemo*);                     \
  template EstimateResult estimateExact<V>(const ActiveView&, std::int32_t, std::uint32_t,  \
                                           FrequencyTable&, EstimatorMemo*);                \
  template double contextWeight<V>(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, \
                                   std::uint32_t, double*);
KESTREL_ESTIMATOR_INSTANCES(ExtendedPrecision)
KESTREL_ESTIMATOR_INSTANCES(DoublePrecision)
#undef KESTREL_ESTIMATOR_INSTANCES

}  // namespace kestrel::model
