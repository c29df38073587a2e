// The certified estimator: every mass kernel this processor can run must give
// the exact path's table on every state, and fall back to it exactly where a
// value lies too close to a rounding boundary to vouch for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/active_view.h"
#include "model/arithmetic.h"
#include "model/estimator_memo.h"
#include "model/mass_kernels.h"
#include "model/order_credit.h"
#include "model/symbol_estimator.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::VariantName;
using model_test::Variants;

// An ActiveView over words it owns.
struct OwnedView {
  ActiveView view{};
  std::vector<std::vector<std::uint32_t>> words;

  void add(std::uint32_t count, std::uint16_t winCount, std::vector<std::uint32_t> children) {
    const std::uint32_t j = view.orderCount++;
    words.push_back(std::move(children));
    ContextStats& x = view.contexts[j];
    x.count = count;
    x.childCount = static_cast<std::uint16_t>(words.back().size());
    x.winCount = winCount;
    x.headSymbol = words.back().empty() ? 0 : symbolOf(words.back()[0]);
  }
  // The words' addresses are stable only once every context is added.
  // withDense: root's counts by symbol too, as the compact tree gives them.
  const ActiveView& finish(bool withDense = false) {
    for (std::uint32_t j = 0; j < view.orderCount; ++j) {
      view.contexts[j].words = words[j].data();
      view.contexts[j].wordCount = static_cast<std::uint32_t>(words[j].size());
    }
    if (withDense && view.orderCount != 0) {
      dense.fill(0);
      for (const std::uint32_t w : words[0]) dense[symbolOf(w)] = countOf(w);
      view.contexts[0].dense = dense.data();
    }
    return view;
  }
  alignas(32) std::array<std::uint32_t, 256> dense{};
};

std::uint32_t word(std::uint32_t symbol, std::uint32_t count) { return symbol | (count << 8); }

std::uint32_t draw(std::mt19937& random) { return static_cast<std::uint32_t>(random()); }

// A state of n contexts as data gives them: deeper contexts rarer, with
// fewer children, mostly the values the shallower ones saw.
std::unique_ptr<OwnedView> randomState(std::mt19937& random, std::uint32_t n) {
  auto state = std::make_unique<OwnedView>();
  state->view.rootCount = 2 + draw(random) % 100000;
  std::uint32_t count = state->view.rootCount;
  std::vector<std::uint32_t> symbols(256);
  for (std::uint32_t s = 0; s < 256; ++s) symbols[s] = s;
  for (std::uint32_t j = 0; j < n; ++j) {
    std::shuffle(symbols.begin(), symbols.end(), random);
    const std::uint32_t most = j == 0 ? 256 : 1 + 64 / (j + 1);
    const std::uint32_t d = 1 + draw(random) % most;
    std::vector<std::uint32_t> children;
    for (std::uint32_t t = 0; t < d; ++t) {
      // Now and then a wrapped count of 0.
      const std::uint32_t c = draw(random) % 97 == 0 ? 0 : 1 + draw(random) % (1 + count / d);
      children.push_back(word(symbols[t % 16], c));  // deeper contexts reuse a few values
      if (j == 0) children.back() = word(symbols[t], c);
    }
    // Distinct symbols within a context.
    std::sort(children.begin(), children.end(),
              [](std::uint32_t a, std::uint32_t b) { return symbolOf(a) < symbolOf(b); });
    children.erase(
        std::unique(children.begin(), children.end(),
                    [](std::uint32_t a, std::uint32_t b) { return symbolOf(a) == symbolOf(b); }),
        children.end());
    // Now and then a context whose own count has wrapped to 0 or 1.
    const std::uint32_t own = draw(random) % 53 == 0 ? draw(random) % 2 : count;
    state->add(own, static_cast<std::uint16_t>(draw(random) % (1 + count)), std::move(children));
    count = 2 + draw(random) % (1 + count / 2);
  }
  state->finish(draw(random) % 2 == 0);
  return state;
}

template <class V>
class CertifiedEstimatorTest : public ::testing::Test {
 protected:
  // The estimate through `kernel` equals the exact path's; returns whether
  // the kernel declined.
  static bool agreesWithExact(const MassKernel& kernel, const ActiveView& view,
                              std::int32_t escapeCount, std::uint32_t byteIndex,
                              EstimatorMemo& memo) {
    FrequencyTable got;
    FrequencyTable want;
    const std::uint64_t fallbacks = memo.fallbacks;
    memo.kernel = &kernel;
    const EstimateResult a = estimate<V>(view, escapeCount, byteIndex, got, &memo);
    const EstimateResult b = estimateExact<V>(view, escapeCount, byteIndex, want);
    EXPECT_EQ(std::memcmp(&a.escapeFloor, &b.escapeFloor, sizeof(double)), 0);
    EXPECT_EQ(a.mixedCount, b.mixedCount);
    EXPECT_EQ(got.freq, want.freq) << kernel.name;
    EXPECT_EQ(got.sum, want.sum) << kernel.name;
    EXPECT_EQ(got.mps, want.mps) << kernel.name;
    EXPECT_EQ(got.mpsFreq, want.mpsFreq) << kernel.name;
    return memo.fallbacks != fallbacks;
  }
};
TYPED_TEST_SUITE(CertifiedEstimatorTest, Variants, VariantName);

// The weights and recips the estimate leaves in the memo are the ones the
// variant computes one context at a time.
TYPED_TEST(CertifiedEstimatorTest, WeightsLeftForTheCreditAreTheExactOnes) {
  std::mt19937 random(5);
  for (const MassKernel* kernel : usableMassKernels()) {
    auto memo = std::make_unique<EstimatorMemo>(*kernel);
    for (int trial = 0; trial < 300; ++trial) {
      const auto state = randomState(random, 1 + draw(random) % 40);
      FrequencyTable table;
      estimate<TypeParam>(state->view, 3, 1000, table, memo.get());
      const std::uint32_t n = state->view.orderCount;
      ASSERT_EQ(memo->recipCount, n);
      for (std::uint32_t j = 0; j < n; ++j) {
        const ContextStats& x = state->view.contexts[j];
        const std::int32_t c1 = static_cast<std::int32_t>(x.count) - 1;
        double recip = 0.0;
        const double weight =
            c1 <= 0 ? 0.0 : contextWeight<TypeParam>(c1, x.childCount, x.winCount, n, j, &recip);
        ASSERT_EQ(std::memcmp(&memo->weight[j], &weight, sizeof weight), 0) << kernel->name << j;
        ASSERT_EQ(std::memcmp(&memo->storedRecip[j], &recip, sizeof recip), 0) << kernel->name;
      }
    }
  }
}

TYPED_TEST(CertifiedEstimatorTest, EveryKernelGivesTheExactTable) {
  std::mt19937 random(20261230);
  for (const MassKernel* kernel : usableMassKernels()) {
    SCOPED_TRACE(kernel->name);
    auto memo = std::make_unique<EstimatorMemo>(*kernel);
    for (int trial = 0; trial < 3000; ++trial) {
      const std::uint32_t n = trial % 10 == 0 ? 1 + draw(random) % 300 : 1 + draw(random) % 12;
      const auto state = randomState(random, n);
      const auto escapes = static_cast<std::int32_t>(1 + draw(random) % 100000);
      const std::uint32_t index = static_cast<std::uint32_t>(escapes) + draw(random) % 1000000;
      TestFixture::agreesWithExact(*kernel, state->view, escapes, index, *memo);
      if (this->HasFailure()) return;
    }
  }
}

// The double variant's weights, several at a time, are the one-at-a-time
// bits: compared with the portable kernel on inputs of every kind, with and
// without the diversity factor (a negative h0 included).
TEST(BinaryWeightsTest, EveryKernelGivesThePortableBits) {
  std::mt19937 random(99);
  const double priors[] = {0, 0.15, 0.28, 0.5, 1, 999};
  const double strengths[] = {0, 0.15, 1.75, 3.8, 7, 99};
  // 1027 contexts, and one entry more for the last whole vector.
  std::vector<WeightInputs> inputs(1028);
  for (WeightInputs& x : inputs) {
    x.c1 = static_cast<std::int32_t>(1 + draw(random) % (draw(random) % 2 == 0 ? 8 : 1u << 24));
    x.cappedC1 = std::min<std::int32_t>(x.c1, static_cast<std::int32_t>(draw(random) % 3000));
    x.childCount = static_cast<std::int32_t>(1 + draw(random) % 256);
    x.winCount = static_cast<std::int32_t>(draw(random) % 65536);
    x.prior = priors[draw(random) % 6];
    x.strength = strengths[draw(random) % 6];
  }
  const std::uint32_t n = 1027;
  for (const bool diversity : {false, true}) {
    std::vector<double> wantWeight(n + 1), wantRecip(n + 1), weight(n + 1), recip(n + 1);
    usableMassKernels()[0]->binaryWeights(inputs.data(), n, diversity, wantWeight.data(),
                                          wantRecip.data());
    for (const MassKernel* kernel : usableMassKernels()) {
      kernel->binaryWeights(inputs.data(), n, diversity, weight.data(), recip.data());
      EXPECT_EQ(std::memcmp(weight.data(), wantWeight.data(), n * sizeof(double)), 0)
          << kernel->name;
      EXPECT_EQ(std::memcmp(recip.data(), wantRecip.data(), n * sizeof(double)), 0) << kernel->name;
    }
  }
}

// Exact ties by construction: contexts of count 2^15 + 1 credited at every
// occurrence (their trust factor is then exactly 1, their weight 2^-15)
// whose child 'e' has counts adding up to 2^15 - 1, and a floor of 2^-23
// (escapeCount 1 at byte 8191), make a total of exactly 1. Every value y is
// then an integer plus one half: 1.5 for the values no context saw,
// 2^22 - 127 + 1/2 for 'e'.
TYPED_TEST(CertifiedEstimatorTest, ExactTiesFallBackAndRoundToEven) {
  const std::vector<std::vector<std::uint32_t>> splits = {{32767}, {16384, 16383}};
  for (const std::vector<std::uint32_t>& split : splits) {
    SCOPED_TRACE(split.size());
    OwnedView state;
    state.view.rootCount = 32769;
    for (const std::uint32_t c : split) state.add(32769, 32768, {word('e', c)});
    const ActiveView& view = state.finish();
    for (const MassKernel* kernel : usableMassKernels()) {
      EstimatorMemo memo(*kernel);
      EXPECT_TRUE(TestFixture::agreesWithExact(*kernel, view, 1, 8191, memo)) << kernel->name;
    }
    FrequencyTable table;
    estimateExact<TypeParam>(view, 1, 8191, table);
    EXPECT_EQ(table.freq[0], 2);          // 1.5 to even
    EXPECT_EQ(table.freq['e'], 4194178);  // 4194177.5 to even
  }
}

// Values near a rounding boundary, found by sweeping the floor over a fixed
// state: each kernel must decline some of them and still give the exact
// table, in both variants.
TYPED_TEST(CertifiedEstimatorTest, NearBoundaryValuesFallBackAndStayExact) {
  std::mt19937 random(7);
  const auto state = randomState(random, 9);
  for (const MassKernel* kernel : usableMassKernels()) {
    SCOPED_TRACE(kernel->name);
    auto memo = std::make_unique<EstimatorMemo>(*kernel);
    int declined = 0;
    for (std::int32_t escapes = 1; escapes < 400000 && declined < 20; ++escapes) {
      if (TestFixture::agreesWithExact(*kernel, state->view, escapes, 999999, *memo)) ++declined;
      if (this->HasFailure()) return;
    }
    EXPECT_GE(declined, 20);
  }
}

// The credit's comparisons, decided quickly or exactly in integers, against
// the working arithmetic itself, on estimates made to lie within a few units
// in the last place of each other (c1 = k x cc and its neighbours), where
// every comparison is a close call.
TYPED_TEST(CertifiedEstimatorTest, CreditCloseCallsAgreeWithTheWorkingArithmetic) {
  using W = typename TypeParam::Working;
  std::mt19937 random(11);
  for (int trial = 0; trial < 20000; ++trial) {
    OwnedView state;
    state.view.rootCount = 1000;
    const std::uint32_t n = 1 + draw(random) % 12;
    const std::uint32_t k = 1 + draw(random) % 9;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t cc = 1 + draw(random) % (j == 0 ? 1000000 : 5000);
      const std::uint32_t c1 = k * cc + draw(random) % 3 - 1 + (draw(random) % 4 == 0 ? 2 : 0);
      state.add(std::max(c1, 1u) + 1, 0, {word('x', cc), word('y', 1)});
    }
    const ActiveView& view = state.finish();
    const double floor = draw(random) % 2 == 0 ? 0x1p-30 : 1.0 / static_cast<double>(k) * 0.75;
    // The format's loop, in the working arithmetic.
    double best = floor;
    std::int32_t want = kNoOrder;
    for (std::uint32_t m = n; m-- > 0;) {
      const std::int32_t c1 = static_cast<std::int32_t>(view.contexts[m].count) - 1;
      const double recip = static_cast<double>(W(1) / static_cast<W>(c1));
      const W v = static_cast<W>(countOf(view.contexts[m].words[0])) * static_cast<W>(recip);
      if (v > static_cast<W>(best)) {
        best = static_cast<double>(v);
        want = static_cast<std::int32_t>(m);
      }
    }
    ASSERT_EQ(bestContext<TypeParam>(view, 'x', floor), want) << "trial " << trial;
  }
}

}  // namespace
}  // namespace kestrel::model
