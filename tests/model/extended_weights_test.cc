// The extended variant's weights and floor from double words: whatever a
// kernel vouches for must be the variant's own bits, and near a binary64
// midpoint it must decline.
#include "model/extended_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "model/arithmetic.h"
#include "model/estimator_steps.h"
#include "model/mass_kernels.h"
#include "model/symbol_estimator.h"
#include "model/tables/estimator_tables.h"

namespace kestrel::model {
namespace {

// A context as the estimator sees it: counts and its place among n.
struct Lane {
  std::int32_t c1;
  std::int32_t childCount;
  std::int32_t winCount;
  std::uint32_t n;
  std::uint32_t j;
};

// What the estimator hands the kernels for the lane.
WeightInputs inputsOf(const Lane& lane) {
  const int row = lane.n < 9 ? static_cast<int>(lane.n) : 9;
  const int col = lane.j < 7 ? static_cast<int>(lane.j) : 7;
  const bool one = lane.childCount == 1;
  const std::int32_t cap = tables::diversityCap[row][col];
  return {lane.c1,
          std::min(lane.c1, cap),
          lane.childCount,
          lane.winCount,
          one ? tables::winPriorOneChild[row][col] : tables::winPriorManyChildren[row][col],
          one ? tables::diversityOneChild[row][col] : tables::diversityManyChildren[row][col]};
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Outcome {
  int wrong = 0;
  int declined = 0;
};

// Runs the lanes (all with n >= 3, or all below) through every kernel and
// the one-lane form, against the variant's arithmetic.
Outcome check(const std::vector<Lane>& lanes) {
  Outcome outcome;
  const bool diversity = lanes.front().n >= 3;
  std::vector<WeightInputs> inputs;
  for (const Lane& lane : lanes) inputs.push_back(inputsOf(lane));
  while (inputs.size() % 4 != 0) inputs.push_back({1, 1, 1, 0, 0.0, 0.0});
  std::vector<double> weight(inputs.size()), recip(inputs.size());
  for (const MassKernel* kernel : usableMassKernels()) {
    kernel->extendedWeights(inputs.data(), static_cast<std::uint32_t>(lanes.size()), diversity,
                            weight.data(), recip.data());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const Lane& x = lanes[i];
      double wantRecip;
      const double want =
          contextWeight<ExtendedPrecision>(x.c1, x.childCount, x.winCount, x.n, x.j, &wantRecip);
      if (std::isnan(weight[i])) {
        ++outcome.declined;
      } else if (!sameBits(weight[i], want) || !sameBits(recip[i], wantRecip)) {
        ++outcome.wrong;
        ADD_FAILURE() << kernel->name << ": c1 " << x.c1 << " childCount " << x.childCount
                      << " winCount " << x.winCount << " n " << x.n << " j " << x.j;
      }
      double one;
      double oneRecip;
      if (internal::certifiedExtendedWeight(inputs[i], diversity, one, oneRecip) &&
          (!sameBits(one, want) || !sameBits(oneRecip, wantRecip))) {
        ++outcome.wrong;
        ADD_FAILURE() << "one lane: c1 " << x.c1 << " childCount " << x.childCount;
      }
    }
  }
  return outcome;
}

// Counts and places as the tree gives them: few or many children, small and
// large counts, every table row.
std::vector<Lane> randomLanes(std::mt19937_64& random, bool diversity, int count) {
  static constexpr std::uint32_t kOrders[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 40};
  std::vector<Lane> lanes;
  while (static_cast<int>(lanes.size()) < count) {
    const std::uint32_t n = kOrders[random() % 10];
    if ((n >= 3) != diversity) continue;
    const std::uint32_t range =
        random() % 3 == 0 ? 64 : (random() % 2 != 0 ? 4096 : (1u << 24) - 1);
    const auto c1 = static_cast<std::int32_t>(1 + random() % range);
    const auto upTo = [&](std::int32_t most) {  // 0 .. most
      return static_cast<std::int32_t>(random() % (static_cast<std::uint64_t>(most) + 1));
    };
    const std::int32_t childCount = 1 + upTo(std::min(255, c1));
    const std::int32_t winCount = upTo(std::min(c1, 65535));
    lanes.push_back({c1, childCount, winCount, n, static_cast<std::uint32_t>(random() % n)});
  }
  return lanes;
}

// 2^17 lanes of each kind: the double words' answer differs from the
// variant's in about 3 in 10,000 of them, so a kernel that vouches without
// its bound fails here too. Nearly all must be vouched for.
TEST(ExtendedWeightsTest, RandomLanesAreExactOrDeclined) {
  std::mt19937_64 random(23);
  for (const bool diversity : {false, true}) {
    SCOPED_TRACE(diversity);
    const std::vector<Lane> lanes = randomLanes(random, diversity, 1 << 17);
    const Outcome outcome = check(lanes);
    EXPECT_EQ(outcome.wrong, 0);
    const double lanesRun = static_cast<double>(lanes.size() * usableMassKernels().size());
    EXPECT_LT(outcome.declined, lanesRun * 0.03);
  }
}

// Lanes whose real weight lies so near a binary64 midpoint that the 64-bit
// chain rounds it to the other neighbour: without the bound each kernel
// would give the wrong one (the first group without the diversity factor,
// the second with it). The third group needs the bound's kappa term
// (h0 = a1 / c1 + 1 cancels), the fourth the stored recip's own check
// (1 / c1 double-rounded is not the nearest binary64).
TEST(ExtendedWeightsTest, NearMidpointLanesAreDeclined) {
  const std::vector<std::vector<Lane>> groups = {
      {{139, 45, 2, 1, 0},
       {9578415, 35, 758, 1, 0},
       {2950, 234, 356, 1, 0},
       {3761, 64, 831, 2, 1},
       {1060, 61, 695, 2, 1},
       {2654, 62, 1919, 2, 0}},
      {{2373113, 3, 39577, 4, 0},
       {21, 13, 19, 3, 2},
       {3849, 216, 3611, 5, 2},
       {59, 28, 28, 8, 0},
       {64, 30, 57, 7, 2},
       {1885, 126, 785, 40, 37},
       {15949350, 63, 20026, 40, 30},
       {13484620, 164, 8437, 3, 2}},
      {{438, 241, 360, 4, 0},
       {429, 252, 258, 4, 0},
       {274, 201, 240, 4, 0},
       {430, 253, 125, 4, 0},
       {330, 224, 190, 6, 1},
       {249, 242, 61, 7, 1}},
      {{22428, 1, 0, 1, 0},
       {23852, 2, 1, 2, 0},
       {24588, 1, 24588, 1, 0},
       {28757, 3, 5, 4, 1},
       {34469, 1, 1, 5, 0},
       {42295, 7, 100, 9, 3}},
  };
  for (const std::vector<Lane>& lanes : groups) EXPECT_EQ(check(lanes).wrong, 0);
}

// Weights the chain makes exactly 0 (h0 below 0, or no prior and no wins),
// and powers of two (trust 1, recip 1 / 2^i), whose midpoint below is a
// quarter unit away.
TEST(ExtendedWeightsTest, ZeroWeightsAndPowersOfTwo) {
  EXPECT_EQ(check({{5, 200, 3, 4, 1}, {1, 40, 0, 9, 7}, {7, 3, 0, 5, 6}}).wrong, 0);
  EXPECT_EQ(check({{1, 1, 1, 1, 0}, {8, 1, 8, 2, 1}, {1 << 15, 1, 1 << 15, 2, 0}}).wrong, 0);
}

// The floor, escapeCount x 2^-10 / (byteIndex + 1): vouched for only when it
// is the variant's bits; the fixed cases are where the correctly rounded
// quotient is not.
TEST(ExtendedWeightsTest, FloorIsExactOrDeclined) {
  struct Case {
    std::int32_t escapeCount;
    std::uint32_t byteIndex;
  };
  std::vector<Case> cases = {
      {38122, 4079650139u}, {100, 2139420308u}, {43, 329228579u}, {2, 3981004411u}, {55, 92322u},
      {63, 98979u},         {28274, 39090u},    {1, 0},           {1, 4294967295u}};
  std::mt19937_64 random(5);
  for (int i = 0; i < 100000; ++i) {
    cases.push_back({static_cast<std::int32_t>(1 + random() % (i % 2 != 0 ? 100 : 100000)),
                     i % 3 == 0 ? static_cast<std::uint32_t>(random() % 100000)
                                : static_cast<std::uint32_t>(random())});
  }
  int declined = 0;
  for (const Case& c : cases) {
    double floor;
    if (!internal::certifiedExtendedFloor(c.escapeCount, c.byteIndex, floor)) {
      ++declined;
      continue;
    }
    EXPECT_TRUE(sameBits(floor, internal::floorMass<ExtendedPrecision>(c.escapeCount, c.byteIndex)))
        << c.escapeCount << " / " << c.byteIndex;
  }
  EXPECT_LT(declined, static_cast<int>(cases.size()) / 100);
}

}  // namespace
}  // namespace kestrel::model
