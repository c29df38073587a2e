// SymbolEstimator: the straightforward evaluation, operation by operation.
#include "model/symbol_estimator.h"

#include <cmath>

#include "model/arithmetic.h"
#include "model/tables/estimator_tables.h"

namespace kestrel::model {

namespace {

constexpr double kFloorFactor = 0.0009765625;  // 2^-10
constexpr double kMassTarget = 4194304.0;      // 2^22

// Ties to even in the default rounding mode.
inline std::int32_t roundToNearest(double y) { return static_cast<std::int32_t>(std::lrint(y)); }
inline std::int32_t roundToNearest(long double y) { return static_cast<std::int32_t>(std::lrint(y)); }

}  // namespace

template <class Variant>
EstimateResult estimate(const ContextTree& tree, std::int32_t escapeCount, std::uint32_t byteIndex,
                        FrequencyTable& table) {
  using W = typename Variant::Working;
  static_assert(kVariantSupported<Variant>, "this host's working type lacks the variant's precision");

  const W floorProduct = static_cast<W>(escapeCount) * static_cast<W>(kFloorFactor);
  const double escapeFloor =
      static_cast<double>(floorProduct / static_cast<W>(static_cast<std::uint64_t>(byteIndex) + 1));

  double mass[kAlphabetSize];
  for (double& m : mass) m = escapeFloor;

  const std::uint32_t n = tree.orderCount();
  std::uint32_t mixedCount = 0;
  if (static_cast<std::int32_t>(tree.node(ContextTree::kRoot).count()) - 1 > 0) {
    mixedCount = n;
    const int row = n < 9 ? static_cast<int>(n) : 9;
    for (std::uint32_t j = 0; j < n; ++j) {
      const TreeNode& x = tree.node(tree.active(j));
      const std::int32_t c1 = static_cast<std::int32_t>(x.count()) - 1;
      if (c1 <= 0) continue;  // a wrapped count: no finite weight
      const std::int32_t d = x.childCount;
      const std::int32_t r = x.winCount;
      const int col = j < 7 ? static_cast<int>(j) : 7;

      const W recip = W(1) / static_cast<W>(c1);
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
      const double contextWeight = static_cast<double>(recip * hq);
      const W weight = contextWeight;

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

template EstimateResult estimate<ExtendedPrecision>(const ContextTree&, std::int32_t, std::uint32_t,
                                                    FrequencyTable&);
template EstimateResult estimate<DoublePrecision>(const ContextTree&, std::int32_t, std::uint32_t,
                                                  FrequencyTable&);

}  // namespace kestrel::model
