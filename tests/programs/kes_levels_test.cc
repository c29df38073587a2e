// kes's levels and memory limit: the order the rule picks under a limit
// small enough that a few hundred KB of input fill a tree, and what it does
// at the edges.
#include "programs/kes_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The byte at which a tree of `order` reaches the budget, or the length.
std::uint32_t fillPoint(const std::vector<std::uint8_t>& input, std::uint32_t order,
                        std::uint32_t memory) {
  TreeSampler tree;
  EXPECT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                         format::nodeBudgetFor(memory)));
  return tree.advanceTo(static_cast<std::uint32_t>(input.size()));
}

// The node count of a tree of `order` after `bytes` bytes, never filled.
double nodesAt(const std::vector<std::uint8_t>& input, std::uint32_t order, std::size_t bytes) {
  TreeSampler tree;
  EXPECT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                         format::nodeBudgetFor(format::kMaxDictionarySize)));
  tree.advanceTo(static_cast<std::uint32_t>(bytes));
  return static_cast<double>(tree.nodeCount());
}

// Whether a tree of `order` under the memory setting fills before the end.
bool fills(const std::vector<std::uint8_t>& input, std::uint32_t order, std::uint32_t memory) {
  return fillPoint(input, order, memory) < input.size();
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
  const std::vector<std::uint32_t> ladder = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128, 256};
  for (const std::uint32_t memory : {1u, 2u, 4u, 8u, 24u}) {
    const std::uint64_t limit = dataBytes(input.size()) + memory * kMiB;
    const SettingsChoice choice =
        chooseSettings(input.data(), input.size(), atLevel(kMaxLevel, limit));
    ASSERT_TRUE(choice.ok) << choice.error;
    EXPECT_EQ(choice.settings.dictionarySize, memory);
    EXPECT_TRUE(choice.fitMemory);
    const std::uint32_t order = choice.settings.maxOrder;
    // Where its tree fills, if the rule expects it to, within the census's
    // error; otherwise at the very end, if at all.
    const double fillsFrom =
        0.9 * static_cast<double>(std::min(input.size(), choice.expectedFillAt));
    EXPECT_GE(fillPoint(input, order, memory), fillsFrom)
        << memory << " MiB: order " << order << " fills early";
    // Past order 16 a late fill costs more than the step down does.
    if (order > 16) {
      EXPECT_FALSE(fills(input, order, memory)) << memory << " MiB: order " << order;
    }
    // One step up the ladder the tree fills: the rule did not settle low.
    for (std::size_t i = 0; i + 1 < ladder.size(); ++i) {
      if (ladder[i] == order) {
        EXPECT_TRUE(fills(input, ladder[i + 1], memory))
            << memory << " MiB: order " << ladder[i + 1] << " fits as well as " << order;
      }
    }
  }
}

// A tree of order 24 that would fill only in the last tenth: the rule takes
// it up to order 16, where the steps are large, but not past it.
TEST(KesLevelsLongTest, OrderPast16MustFitTheWholeInput) {
  const std::vector<std::uint8_t> input = wordSoup(1600000, 9);
  const double atTolerance = nodesAt(input, 24, input.size() * 9 / 10);
  const double atEnd = nodesAt(input, 24, input.size());
  // A memory whose budget order 24 reaches between the two, with room for
  // the census's error on both sides.
  std::uint32_t memory = 1;
  while (format::nodeBudgetFor(memory) < atTolerance * 1.05) ++memory;
  ASSERT_LT(format::nodeBudgetFor(memory), atEnd * 0.97)
      << "no such memory: the case shows nothing (" << atTolerance << ", " << atEnd << ")";
  const SettingsChoice choice = chooseSettings(
      input.data(), input.size(), atLevel(kMaxLevel, dataBytes(input.size()) + memory * kMiB));
  ASSERT_TRUE(choice.ok);
  EXPECT_LE(choice.settings.maxOrder, 16u);
  EXPECT_FALSE(fills(input, choice.settings.maxOrder, memory));
}

TEST(KesLevelsTest, ShortInputTakesEachLevelsTopOrder) {
  const std::vector<std::uint8_t> input = wordSoup(3000, 2);
  for (int level = kMinLevel; level <= kMaxLevel; ++level) {
    const SettingsChoice choice =
        chooseSettings(input.data(), input.size(), atLevel(level, 256 * kMiB));
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.settings.maxOrder, kLevelTopOrder[static_cast<std::size_t>(level)]);
    // Its expected memory is what the tree takes, not the whole setting:
    // that is what lets -T run short files side by side.
    EXPECT_LE(expectedMemory(choice), 2u) << "level " << level;
  }
}

// Random bytes grow order 2 past a 1 MiB budget: no order fits, and the
// lowest is taken and runs to the end, filled.
TEST(KesLevelsTest, LowestOrderIsTakenWhenNoneFits) {
  std::mt19937 rng(12);
  std::vector<std::uint8_t> input(300000);
  for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(rng());
  SettingsChoice choice = chooseSettings(input.data(), input.size(),
                                         atLevel(kMaxLevel, dataBytes(input.size()) + kMiB));
  ASSERT_TRUE(choice.ok);
  ASSERT_TRUE(fills(input, 2, 1)) << "order 2 fits: the case shows nothing";
  EXPECT_EQ(choice.settings.maxOrder, 2u);
  EXPECT_EQ(choice.expectedFillAt, SIZE_MAX);
  std::vector<std::uint8_t> file;
  std::uint32_t retries = 0;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), choice, file, nullptr,
                             retries),
            0);
  EXPECT_EQ(retries, 0u);
  RestoredData restored;
  ASSERT_GE(decompressWith(VariantId::kDouble, file.data(), file.size(), restored), 0);
  EXPECT_TRUE(restored.size == input.size() &&
              std::equal(input.begin(), input.end(), restored.data.get()));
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
  EXPECT_TRUE(choice.predictedByOrder.empty());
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

// A text of made-up words three times over, a little changed each time:
// the second and third copies make the deep orders grow far faster than
// the first.
std::vector<std::uint8_t> textThreeTimes(std::size_t part, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words(2000);
  for (std::string& w : words) {
    const auto letters = static_cast<std::uint32_t>(3 + rng() % 6);
    for (std::uint32_t i = 0; i < letters; ++i) w += static_cast<char>('a' + rng() % 26);
    w += ' ';
  }
  std::vector<std::uint8_t> text;
  while (text.size() < part) {
    const std::string& w = words[rng() % words.size()];
    text.insert(text.end(), w.begin(), w.end());
  }
  text.resize(part);
  std::vector<std::uint8_t> out;
  for (int copy = 0; copy < 3; ++copy) {
    for (int i = 0; i < 100; ++i) text[rng() % part] = static_cast<std::uint8_t>('a' + rng() % 26);
    out.insert(out.end(), text.begin(), text.end());
  }
  return out;
}

// Level 4 weighs order 8 against order 6: a tree of order 8 that fills yet
// keeps most of the nodes it would grow beyond order 6 is taken, one that
// keeps little is not. The memory sets the share kept.
TEST(KesLevelsLongTest, ShallowOrderThatFillsIsTakenWhenItKeepsMostOfWhatItWouldGrow) {
  const std::vector<std::uint8_t> input = textThreeTimes(600000, 10);
  const double order6 = nodesAt(input, 6, input.size());
  const double order8 = nodesAt(input, 8, input.size());
  ASSERT_GT(order8, order6 * 1.3) << "the case shows nothing";
  for (const auto& [kept, expected] : {std::pair{0.75, 8u}, std::pair{0.25, 6u}}) {
    std::uint32_t memory = 1;
    while (format::nodeBudgetFor(memory) < order6 + kept * (order8 - order6)) ++memory;
    const SettingsChoice choice = chooseSettings(
        input.data(), input.size(), atLevel(4, dataBytes(input.size()) + memory * kMiB));
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.settings.maxOrder, expected)
        << "kept " << kept << " of " << order6 << " to " << order8;
    if (expected == 8) {
      EXPECT_LT(choice.expectedFillAt, input.size());
      EXPECT_NEAR(static_cast<double>(choice.expectedFillAt),
                  static_cast<double>(fillPoint(input, 8, memory)),
                  static_cast<double>(input.size()) * 0.03);
      SettingsChoice run = choice;
      std::vector<std::uint8_t> file;
      std::uint32_t retries = 0;
      ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), run, file, nullptr,
                                 retries),
                0);
      EXPECT_EQ(retries, 0u) << "a fill where the rule expected it is no miss";
      EXPECT_EQ(run.settings.maxOrder, 8u);
    }
  }
}

TEST(KesLevelsTest, TreeThatFillsEarlyIsCompressedAgainAtALowerOrder) {
  const std::vector<std::uint8_t> input = textThreeTimes(150000, 6);
  const std::uint32_t memory = 32;
  SettingsChoice choice = chooseSettings(
      input.data(), input.size(), atLevel(kMaxLevel, dataBytes(input.size()) + memory * kMiB));
  ASSERT_TRUE(choice.ok);
  // As if the prediction had missed: an order whose tree fills early.
  const std::uint32_t predicted = 128;
  choice.settings.maxOrder = predicted;
  ASSERT_LT(fillPoint(input, predicted, memory), input.size() * 9 / 10);
  std::vector<std::uint8_t> file;
  std::uint32_t retries = 0;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), choice, file, nullptr,
                             retries),
            0);
  EXPECT_GE(retries, 1u);
  const std::uint32_t order = choice.settings.maxOrder;
  EXPECT_LT(order, predicted);
  EXPECT_GE(fillPoint(input, order, memory), input.size() * 9 / 10) << "order " << order;
  // The file is the one its header's settings make, and restores.
  std::vector<std::uint8_t> again;
  ASSERT_GE(compressWith(VariantId::kDouble, input.data(), input.size(), choice.settings, again),
            0);
  EXPECT_TRUE(again == file);
  RestoredData restored;
  ASSERT_GE(decompressWith(VariantId::kDouble, file.data(), file.size(), restored), 0);
  kestrel_header header;
  ASSERT_EQ(kestrel_read_header(file.data(), file.size(), &header), KESTREL_OK);
  EXPECT_EQ(header.max_order, order);
  EXPECT_TRUE(restored.size == input.size() &&
              std::equal(input.begin(), input.end(), restored.data.get()));
}

// After compressing, an order is either the highest one that fits or the
// tree took at least half its budget: a run that ends far under it raises
// the order once.
TEST(KesLevelsTest, CompressedOrderLeavesNoHigherOneThatFitsUnused) {
  const std::vector<std::uint8_t> input = wordSoup(800000, 1);
  const std::vector<std::uint32_t> ladder = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128, 256};
  for (const std::uint32_t memory : {1u, 2u, 4u, 8u, 24u}) {
    SettingsChoice choice = chooseSettings(
        input.data(), input.size(), atLevel(kMaxLevel, dataBytes(input.size()) + memory * kMiB));
    ASSERT_TRUE(choice.ok);
    std::vector<std::uint8_t> file;
    std::uint32_t retries = 0;
    ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), choice, file,
                               nullptr, retries),
              0);
    const std::uint32_t order = choice.settings.maxOrder;
    const double fillsFrom =
        0.9 * static_cast<double>(std::min(input.size(), choice.expectedFillAt));
    EXPECT_GE(fillPoint(input, order, memory), fillsFrom) << memory << " MiB";
    TreeSampler tree;
    ASSERT_TRUE(tree.start(input.data(), static_cast<std::uint32_t>(input.size()), order,
                           format::nodeBudgetFor(memory)));
    tree.advanceTo(static_cast<std::uint32_t>(input.size()));
    const bool usedHalf = tree.nodeCount() >= format::nodeBudgetFor(memory) / 2;
    for (std::size_t i = 0; i + 1 < ladder.size(); ++i) {
      if (ladder[i] == order && !usedHalf) {
        EXPECT_TRUE(fills(input, ladder[i + 1], memory))
            << memory << " MiB: order " << ladder[i + 1] << " fits as well as " << order;
      }
    }
  }
}

TEST(KesLevelsTest, RunFarUnderItsBudgetIsCompressedAgainAtAHigherOrder) {
  const std::vector<std::uint8_t> input = wordSoup(800000, 1);
  const std::uint32_t memory = 8;
  SettingsChoice choice = chooseSettings(
      input.data(), input.size(), atLevel(kMaxLevel, dataBytes(input.size()) + memory * kMiB));
  ASSERT_TRUE(choice.ok);
  const std::uint32_t chosen = choice.settings.maxOrder;
  ASSERT_GT(chosen, 3u);
  // As if the prediction had overestimated: an order far under the budget.
  choice.settings.maxOrder = 3;
  std::vector<std::uint8_t> file;
  std::uint32_t retries = 0;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), choice, file, nullptr,
                             retries),
            0);
  EXPECT_EQ(retries, 1u);
  EXPECT_GT(choice.settings.maxOrder, 3u);
  EXPECT_GE(fillPoint(input, choice.settings.maxOrder, memory), input.size() * 9 / 10);
  std::vector<std::uint8_t> again;
  ASSERT_GE(compressWith(VariantId::kDouble, input.data(), input.size(), choice.settings, again),
            0);
  EXPECT_TRUE(again == file);
}

TEST(KesLevelsTest, GivenOrderIsNeverLowered) {
  const std::vector<std::uint8_t> input = textThreeTimes(150000, 6);
  SettingsRequest request = atLevel(kMaxLevel, dataBytes(input.size()) + 32 * kMiB);
  request.orderGiven = true;
  request.given.maxOrder = 256;
  SettingsChoice choice = chooseSettings(input.data(), input.size(), request);
  ASSERT_TRUE(choice.ok);
  std::vector<std::uint8_t> file;
  std::uint32_t retries = 0;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), choice, file, nullptr,
                             retries),
            0);
  EXPECT_EQ(retries, 0u);
  EXPECT_EQ(choice.settings.maxOrder, 256u);
  EXPECT_LT(fillPoint(input, 256, choice.settings.dictionarySize), input.size() / 2);
}

TEST(KesLevelsTest, RunInLessMemoryWritesTheSameFileOrSaysItOutgrewIt) {
  const std::vector<std::uint8_t> input = wordSoup(200000, 8);
  SettingsChoice whole = chooseSettings(
      input.data(), input.size(), atLevel(kDefaultLevel, dataBytes(input.size()) + 64 * kMiB));
  ASSERT_TRUE(whole.ok);
  SettingsChoice small = whole;
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> file;
  std::uint32_t retries = 0;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), whole, expected,
                             nullptr, retries),
            0);
  const std::uint32_t used = whole.settings.dictionarySize;  // fitted
  ASSERT_LT(used, 40u);
  bool outgrew = true;
  SettingsChoice enough = small;
  ASSERT_GE(compressChoosing(VariantId::kDouble, input.data(), input.size(), enough, file, nullptr,
                             retries, used, &outgrew),
            0);
  EXPECT_FALSE(outgrew);
  EXPECT_TRUE(file == expected);
  EXPECT_EQ(enough.settings.dictionarySize, used);
  if (used > 1) {
    SettingsChoice tooLittle = small;
    compressChoosing(VariantId::kDouble, input.data(), input.size(), tooLittle, file, nullptr,
                     retries, used - 1, &outgrew);
    EXPECT_TRUE(outgrew);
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
