// kes's levels and memory limit: the order the rule picks under a limit
// small enough that a few hundred KB of input fill a tree, and what it does
// at the edges.
#include "programs/kes_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/header.h"
#include "programs/platform.h"
#include "programs/tree_sampler.h"

namespace kestrel::programs {
namespace {

// Words from a small vocabulary: the tree's growth per byte is steady, as
// in text, and deep contexts repeat.
std::vector<std::uint8_t> wordSoup(std::size_t length, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",  "model ", "counts ", "every ", "context ",
                                       "of ",   "each ",  "order ",  "and ",   "mixes ",
                                       "them ", "into ",  "one ",    "table ", "per ",
                                       "byte ", "while ", "a ",      "coder ", "writes "};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < length) {
    const std::string word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(length);
  return out;
}

// Whether a tree of `order` under the memory setting fills before the end.
bool fills(const std::vector<std::uint8_t>& input, std::uint32_t order, std::uint32_t memory) {
  TreeSampler tree;
  EXPECT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                         format::nodeBudgetFor(memory)));
  tree.advanceTo(static_cast<std::uint32_t>(input.size()));
  return tree.stopped();
}

SettingsRequest atLevel(int level, std::uint64_t limit) {
  SettingsRequest request;
  request.level = level;
  request.memoryLimit = limit;
  return request;
}

// What the data itself takes under the limit: the input, a compressed file
// as long, and the run's overhead.
std::uint64_t dataBytes(std::size_t length) { return restoreMemoryBytes(0, length, length); }

TEST(KesLevelsTest, RuleTakesTheHighestOrderWhoseTreeStaysWithinTheLimit) {
  const std::vector<std::uint8_t> input = wordSoup(800000, 1);
  const std::vector<std::uint32_t> ladder = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128, 192, 256};
  for (const std::uint32_t memory : {1u, 2u, 4u, 8u, 24u}) {
    const std::uint64_t limit = dataBytes(input.size()) + memory * kMiB;
    const SettingsChoice choice =
        chooseSettings(input.data(), input.size(), atLevel(kMaxLevel, limit));
    ASSERT_TRUE(choice.ok) << choice.error;
    EXPECT_EQ(choice.settings.dictionarySize, memory);
    EXPECT_TRUE(choice.fitMemory);
    EXPECT_GT(choice.sampledBytes, 0u);
    // A sixteenth per pass; the passes at orders that fill stop early.
    EXPECT_LE(choice.sampledBytes, input.size() / 2) << "the prediction ran over too much";
    const std::uint32_t order = choice.settings.maxOrder;
    EXPECT_FALSE(fills(input, order, memory)) << memory << " MiB: order " << order << " fills";
    // Two steps up the ladder the tree fills: the rule did not settle low.
    for (std::size_t i = 0; i + 2 < ladder.size(); ++i) {
      if (ladder[i] == order) {
        EXPECT_TRUE(fills(input, ladder[i + 2], memory))
            << memory << " MiB: order " << ladder[i + 2] << " fits as well as " << order;
      }
    }
  }
}

TEST(KesLevelsTest, ShortInputTakesEachLevelsTopOrderWithoutAPrediction) {
  const std::vector<std::uint8_t> input = wordSoup(3000, 2);
  for (int level = kMinLevel; level <= kMaxLevel; ++level) {
    const SettingsChoice choice =
        chooseSettings(input.data(), input.size(), atLevel(level, 256 * kMiB));
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.settings.maxOrder, kLevelTopOrder[static_cast<std::size_t>(level)]);
    EXPECT_EQ(choice.sampledBytes, 0u) << "level " << level;
  }
}

TEST(KesLevelsTest, LimitTheDataAloneFillsIsRefused) {
  const std::vector<std::uint8_t> input = wordSoup(100000, 3);
  const SettingsChoice choice =
      chooseSettings(input.data(), input.size(), atLevel(kDefaultLevel, dataBytes(input.size())));
  EXPECT_FALSE(choice.ok);
  EXPECT_EQ(choice.error,
            "Needs 18 MiB of memory to compress and restore, more than the limit of "
            "17 MiB (-M)");
}

TEST(KesLevelsTest, GivenSettingsAreTakenAsTheyAre) {
  const std::vector<std::uint8_t> input = wordSoup(300000, 4);
  SettingsRequest request = atLevel(9, dataBytes(input.size()) + kMiB);
  request.orderGiven = true;
  request.memoryGiven = true;
  request.given.maxOrder = 700;
  request.given.dictionarySize = 3000;  // over the limit: --memory keeps its meaning
  const SettingsChoice choice = chooseSettings(input.data(), input.size(), request);
  ASSERT_TRUE(choice.ok);
  EXPECT_EQ(choice.settings.maxOrder, 700u);
  EXPECT_EQ(choice.settings.dictionarySize, 3000u);
  EXPECT_FALSE(choice.fitMemory);
  EXPECT_EQ(choice.sampledBytes, 0u);
}

TEST(KesLevelsTest, MemoryIsTheLimitsLessTheDataAndAtMostTheFormats) {
  const std::vector<std::uint8_t> input = wordSoup(1000, 5);
  const SettingsChoice some =
      chooseSettings(input.data(), input.size(), atLevel(kDefaultLevel, 300 * kMiB));
  EXPECT_EQ(some.settings.dictionarySize, 283u);  // 300 - 16 - 2 x 1000 bytes, rounded down
  const SettingsChoice unlimited =
      chooseSettings(input.data(), input.size(), atLevel(kDefaultLevel, UINT64_MAX));
  EXPECT_EQ(unlimited.settings.dictionarySize, format::kMaxDictionarySize);
}

TEST(KesLevelsTest, FittedMemoryIsTheLeastWhoseBudgetTheTreeNeverReached) {
  for (const std::uint32_t nodes : {2u, 65535u, 65536u, 65537u, 1000000u, 268369919u}) {
    const std::uint32_t memory = fittedMemory(nodes);
    EXPECT_GT(format::nodeBudgetFor(memory), nodes) << nodes;
    EXPECT_LE(format::nodeBudgetFor(memory - 1), nodes) << nodes;
  }
}

TEST(KesLevelsTest, DefaultLimitIsAQuarterOfTheMemoryUpToOneGiB) {
  const std::uint64_t limit = defaultMemoryLimit();
  EXPECT_LE(limit, std::uint64_t{1} << 30);
  const std::uint64_t physical = physicalMemoryBytes();
  if (physical != 0) {
    EXPECT_LE(limit, physical / 4);
    EXPECT_TRUE(limit == (std::uint64_t{1} << 30) || limit == physical / 4);
  }
}

}  // namespace
}  // namespace kestrel::programs
