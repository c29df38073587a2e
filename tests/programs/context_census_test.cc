// The census's node counts against the tree's own: exact while every
// substring is kept, close once the table samples them, and right where
// very frequent contexts cut the tree's chain.
#include "programs/context_census.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/header.h"
#include "programs/tree_sampler.h"

namespace kestrel::programs {
namespace {

constexpr std::size_t kKeepAll = std::size_t{1} << 24;

// The tree's node count at `order` after `bytes` bytes.
std::uint64_t treeNodes(const std::vector<std::uint8_t>& input, std::uint32_t order,
                        std::size_t bytes) {
  TreeSampler tree;
  EXPECT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                         format::nodeBudgetFor(format::kMaxDictionarySize)));
  EXPECT_EQ(tree.advanceTo(static_cast<std::uint32_t>(bytes)), bytes);
  return tree.nodeCount();
}

std::vector<std::uint8_t> words(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> vocabulary(300);
  for (std::string& w : vocabulary) {
    for (auto i = 0u, n = static_cast<unsigned>(2 + rng() % 7); i < n; ++i)
      w += static_cast<char>('a' + rng() % 26);
    w += rng() % 8 == 0 ? "\n" : " ";
  }
  std::vector<std::uint8_t> out;
  while (out.size() < length) {
    const std::string& w = vocabulary[rng() % vocabulary.size()];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t length, std::uint32_t alphabet,
                                      std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(length);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Runs of one byte between short random stretches, and a block repeated
// far away: lazy contexts, deep repeats and contexts seen once side by side.
std::vector<std::uint8_t> runsAndRepeats(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < length / 2) {
    out.insert(out.end(), rng() % 300, static_cast<std::uint8_t>(rng() % 3));
    for (auto i = 0u, n = static_cast<unsigned>(rng() % 40); i < n; ++i)
      out.push_back(static_cast<std::uint8_t>(rng()));
  }
  const std::vector<std::uint8_t> first(out);
  out.insert(out.end(), first.begin(), first.end());
  out.resize(length);
  return out;
}

struct CensusCase {
  const char* name;
  std::vector<std::uint8_t> input;
};

std::vector<CensusCase> censusCases() {
  return {{"words", words(60000, 1)},
          {"random over 4 bytes", randomBytes(50000, 4, 2)},
          {"random over 256 bytes", randomBytes(20000, 256, 3)},
          {"runs and repeats", runsAndRepeats(60000, 4)},
          {"one byte", std::vector<std::uint8_t>(5000, 7)},
          {"three bytes", {1, 2, 3}}};
}

TEST(ContextCensusTest, KeepingEverySubstringGivesTheTreesCountUpToOrder16) {
  for (const CensusCase& c : censusCases()) {
    const CensusResult census =
        takeContextCensus(c.input.data(), c.input.size(), 16, UINT64_MAX, 0, UINT32_MAX, kKeepAll);
    ASSERT_EQ(census.keptShare, 1.0) << c.name;
    for (std::uint32_t order = 1; order <= 16; ++order) {
      // The contexts of the last byte are the only ones the census may
      // count otherwise: a second occurrence the tree has not built yet,
      // or a first that has no extension. At most two nodes per length.
      EXPECT_NEAR(static_cast<double>(census.atEnd[order]),
                  static_cast<double>(treeNodes(c.input, order, c.input.size())), 2.0 * order)
          << c.name << ", order " << order;
    }
  }
}

// Where each order's tree reaches a budget, to within the census's checks.
TEST(ContextCensusTest, FillPointsAreTheTreesToWithinOneCheck) {
  const std::vector<std::uint8_t> input = words(300000, 8);
  const std::uint64_t budget = treeNodes(input, 12, input.size() / 2);
  const CensusResult census =
      takeContextCensus(input.data(), input.size(), 24, budget, 0, UINT32_MAX, kKeepAll);
  const double check = 4096;
  for (const std::uint32_t order : {4u, 8u, 12u, 16u}) {
    TreeSampler tree;
    ASSERT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                           static_cast<std::uint32_t>(budget)));
    const std::uint32_t filled = tree.advanceTo(static_cast<std::uint32_t>(input.size()));
    if (filled == input.size()) {
      EXPECT_EQ(census.filledAt[order], SIZE_MAX) << "order " << order;
    } else {
      EXPECT_GE(static_cast<double>(census.filledAt[order]), filled - 64.0) << "order " << order;
      EXPECT_LE(static_cast<double>(census.filledAt[order]), filled + check) << "order " << order;
    }
  }
  EXPECT_EQ(census.filledAt[4], SIZE_MAX);
  EXPECT_NE(census.filledAt[16], SIZE_MAX);
}

// Past 16 the lengths are interpolated; in the default table, sampled.
TEST(ContextCensusTest, SampledAndInterpolatedCountsStayClose) {
  const std::vector<std::uint8_t> input = words(400000, 5);
  const CensusResult census = takeContextCensus(input.data(), input.size(), 64);
  EXPECT_LT(census.keptShare, 0.5) << "the table did not sample: the case shows nothing";
  for (const std::uint32_t order : {3u, 8u, 12u, 24u, 40u, 64u}) {
    const double tree = static_cast<double>(treeNodes(input, order, input.size()));
    EXPECT_LT(std::abs(static_cast<double>(census.atEnd[order]) / tree - 1), 0.03)
        << "order " << order << ": census " << census.atEnd[order] << ", tree " << tree;
  }
}

TEST(ContextCensusTest, OrdersPastTheBudgetAreNotFollowed) {
  const std::vector<std::uint8_t> input = words(400000, 6);
  const CensusResult whole = takeContextCensus(input.data(), input.size(), 64);
  const std::uint64_t budget = whole.atEnd[12] / 2;
  const std::size_t dropBefore = input.size() / 2;
  // Up to order 8 an order that fills late is followed to the end.
  const CensusResult cut = takeContextCensus(input.data(), input.size(), 64, budget, dropBefore, 8);
  // The two runs keep different shares of the substrings, so their
  // estimates differ within the sampling's error.
  const double error = static_cast<double>(budget) / 20;
  for (std::uint32_t order = 1; order <= 64; ++order) {
    if (cut.atEnd[order] == UINT64_MAX) {
      EXPECT_LT(cut.filledAt[order], order <= 8 ? dropBefore : input.size())
          << "order " << order << " dropped";
      EXPECT_GE(static_cast<double>(whole.atEnd[order]), static_cast<double>(budget) - error)
          << "order " << order << " dropped";
    } else {
      EXPECT_NEAR(static_cast<double>(cut.atEnd[order]), static_cast<double>(whole.atEnd[order]),
                  error)
          << "order " << order;
    }
  }
  EXPECT_EQ(cut.atEnd[64], UINT64_MAX);
  EXPECT_EQ(cut.atEnd[12], UINT64_MAX) << "past 8 and filled: dropped";
  const CensusResult shallow =
      takeContextCensus(input.data(), input.size(), 64, budget, dropBefore, 16);
  EXPECT_NE(shallow.atEnd[12], UINT64_MAX) << "fills after the half: followed to the end";
}

// A byte seen 2^23 times is weak to the growth rule, so from then on each
// occurrence ends the chain of active contexts: the tree learns far fewer
// deep contexts than the input's substrings would suggest.
TEST(ContextCensusLongTest, ContextsSeenMillionsOfTimesCutTheChain) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> input(12000000);
  for (std::uint8_t& b : input)
    b = rng() % 10 < 9 ? 0 : static_cast<std::uint8_t>('a' + rng() % 16);
  const CensusResult census =
      takeContextCensus(input.data(), input.size(), 8, UINT64_MAX, 0, UINT32_MAX, kKeepAll);
  for (const std::uint32_t order : {6u, 8u}) {
    const double tree = static_cast<double>(treeNodes(input, order, input.size()));
    EXPECT_LT(std::abs(static_cast<double>(census.atEnd[order]) / tree - 1), 0.02)
        << "order " << order << ": census " << census.atEnd[order] << ", tree " << tree;
  }
}

}  // namespace
}  // namespace kestrel::programs
