// ContextTree's own machinery: records that move while active, the free
// places and the compaction, the memory bound, a tree used again, and where
// a refused block stops it. Its logic against the linked tree is the
// equivalence test's; the cases both trees share are context_tree_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/active_view.h"
#include "model/context_tree.h"
#include "model/reference/context_tree_probe.h"
#include "model/reference/tree_snapshot.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

constexpr std::uint32_t kLargeBudget = 1u << 24;

void prepare(ContextTree& tree) {
  tree.buildLazyChildren();
  tree.clampOrder();
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string childSet(const ContextSnapshot& x) {
  std::string symbols;
  for (const ChildSnapshot& c : x.children) symbols.push_back(static_cast<char>(c.symbol));
  std::sort(symbols.begin(), symbols.end());
  return symbols;
}

// "a0a1a2...": the context "a" is active at every other byte and gains a
// child each time, so its record fills its class and moves to the next one
// while it is an active context (and while root's moves too).
TEST(CompactTreeTest, RecordMovesToTheNextClassWhileActive) {
  const std::string symbols =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZbcdefghijklmnopqrstuvwxyz!#$%&()*+,-./:;<=>?@[]^_{|}~";
  std::string text;
  for (const char c : symbols) text += std::string("a") + c;
  const std::vector<std::uint8_t> data = bytesOf(text);
  ContextTree tree;
  tree.setLimits(2, kLargeBudget);
  ASSERT_TRUE(tree.init(data.data()));
  tree.resetActive();
  auto view = std::make_unique<ActiveView>();
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    prepare(tree);
    if (i % 2 == 1 && i >= 3) {
      // After the k-th "a" the context holds the k symbols that followed it
      // before, the first one built from its lazy position.
      ASSERT_EQ(tree.orderCount(), 2u) << "byte " << i;
      const ContextSnapshot a = ContextTreeProbe::snapshot(tree, 1);
      std::string expected = symbols.substr(0, i / 2);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(childSet(a), expected) << "byte " << i;
      ASSERT_EQ(a.headSymbol, symbols[i / 2 - 1]) << "byte " << i;
      // The view reads the record where it is now.
      tree.fillView(*view);
      std::string viewed;
      for (std::uint32_t t = 0; t < view->contexts[1].wordCount; ++t)
        viewed.push_back(static_cast<char>(symbolOf(view->contexts[1].words[t])));
      std::sort(viewed.begin(), viewed.end());
      ASSERT_EQ(viewed, expected) << "byte " << i;
    }
    tree.update(data[i], i + 1);
    ASSERT_TRUE(ContextTreeProbe::storageIsSound(tree)) << "after byte " << i;
  }
  EXPECT_EQ(ContextTreeProbe::snapshot(tree, 0).childCount, symbols.size() + 1);
  // Root and "a" moved through every class up to 96 children; their old
  // places are either free or reused by the other records.
  EXPECT_LE(ContextTreeProbe::storageBytes(tree) - ContextTreeProbe::freeBytes(tree),
            12u * tree.nodeCount());
}

// Saturated from the start of "xyzxxxx": the lazy child x of root is found
// again and again; it counts, stays lazy at its position and, being lazy,
// is weak: no context but root is ever active.
TEST(CompactTreeTest, LazyChildFoundUnderSaturationCountsAndStaysWeak) {
  const std::vector<std::uint8_t> data = bytesOf("xyzxxxx");
  ContextTree tree;
  tree.setLimits(4, /*nodeBudget=*/5);  // overflow, root and x, y, z
  ASSERT_TRUE(tree.init(data.data()));
  tree.resetActive();
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    prepare(tree);
    ASSERT_EQ(tree.orderCount(), 1u) << "byte " << i;
    tree.update(data[i], i + 1);
    ASSERT_EQ(tree.nodeCount(), i < 3 ? i + 3 : 5u) << "byte " << i;
  }
  const ContextSnapshot root = ContextTreeProbe::snapshot(tree, 0);
  ASSERT_EQ(root.childCount, 3);
  for (const ChildSnapshot& c : root.children) {
    EXPECT_TRUE(c.lazy);
    if (c.symbol == 'x') {
      EXPECT_EQ(c.count, 5u);
      EXPECT_EQ(c.lazyPosition, 1u);
    }
  }
  EXPECT_EQ(root.headSymbol, 'x');
  EXPECT_FALSE(ContextTreeProbe::snapshot(tree, 1).overflow);
  EXPECT_TRUE(ContextTreeProbe::snapshot(tree, 1).lazy);
}

// Every logical field survives a compaction, which gives back exactly the
// free places, wherever in a run it comes.
TEST(CompactTreeTest, CompactionKeepsTheTreeAndDropsOnlyTheFreePlaces) {
  const std::vector<std::uint8_t> data = model_test::englishLikeText(30000, 17);
  ContextTree tree;
  tree.setLimits(6, kLargeBudget);
  ASSERT_TRUE(tree.init(data.data()));
  tree.resetActive();
  bool sawFreePlaces = false;
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    if (i % 1000 == 999) {
      std::vector<ContextSnapshot> before;
      for (std::uint32_t j = 0; j < tree.orderCount(); ++j)
        before.push_back(ContextTreeProbe::snapshot(tree, j));
      const std::size_t live =
          ContextTreeProbe::storageBytes(tree) - ContextTreeProbe::freeBytes(tree);
      sawFreePlaces = sawFreePlaces || ContextTreeProbe::freeBytes(tree) != 0;
      ContextTreeProbe::compact(tree);
      ASSERT_EQ(ContextTreeProbe::storageBytes(tree), live) << "byte " << i;
      ASSERT_EQ(ContextTreeProbe::freeBytes(tree), 0u);
      ASSERT_TRUE(ContextTreeProbe::storageIsSound(tree)) << "byte " << i;
      for (std::uint32_t j = 0; j < tree.orderCount(); ++j) {
        const ContextSnapshot after = ContextTreeProbe::snapshot(tree, j);
        ASSERT_EQ(after.count, before[j].count);
        ASSERT_EQ(after.lazy, before[j].lazy);
        ASSERT_EQ(after.childCount, before[j].childCount);
        ASSERT_EQ(childSet(after), childSet(before[j]));
      }
    }
    prepare(tree);
    if (i % 7 == 0 && tree.orderCount() > 1) tree.creditWin(1);
    tree.update(data[i], i + 1);
  }
  EXPECT_TRUE(sawFreePlaces);
}

// Root alone gains 256 lazy children, moving through all 16 classes: its old
// places outgrow 16 bytes per node, and the next byte compacts them away.
TEST(CompactTreeTest, FreePlacesPastTheBoundAreCompactedAtTheNextByte) {
  std::vector<std::uint8_t> data(257);
  for (std::uint32_t i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i);
  ContextTree tree;
  tree.setLimits(1, kLargeBudget);
  ASSERT_TRUE(tree.init(data.data()));
  tree.resetActive();
  std::uint32_t compactions = 0;
  for (std::uint32_t i = 0; i <= 256; ++i) {
    const bool pastBound = ContextTreeProbe::storageBytes(tree) > 16u * tree.nodeCount();
    const std::size_t live =
        ContextTreeProbe::storageBytes(tree) - ContextTreeProbe::freeBytes(tree);
    prepare(tree);
    if (pastBound) {
      ++compactions;
      ASSERT_EQ(ContextTreeProbe::freeBytes(tree), 0u) << "byte " << i;
      ASSERT_EQ(ContextTreeProbe::storageBytes(tree), live) << "byte " << i;
    }
    ASSERT_TRUE(ContextTreeProbe::storageIsSound(tree));
    if (i < 256) tree.update(data[i], i + 1);
  }
  EXPECT_GT(compactions, 0u);
  EXPECT_EQ(ContextTreeProbe::snapshot(tree, 0).childCount, 256);
  EXPECT_LE(ContextTreeProbe::storageBytes(tree), 16u * tree.nodeCount());
}

// The bound "M" states: after each byte's first step the storage stays
// within 16 bytes per node plus one byte's growth, and the records alone
// within 12 bytes per node, whatever the data.
TEST(CompactTreeTest, StorageStaysWithinSixteenBytesPerNode) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> noise(200000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> runs(200000);
  for (std::size_t i = 0; i < runs.size(); ++i)
    runs[i] = random() % 50 == 0 ? static_cast<std::uint8_t>(random() % 4) : runs[i ? i - 1 : 0];
  const std::vector<std::uint8_t> text = model_test::englishLikeText(200000, 23);
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& data;
    std::uint32_t maxOrder;
    std::uint32_t budget;
  } cases[] = {{"noise /o2", noise, 2, kLargeBudget},
               {"noise /o256", noise, 256, kLargeBudget},
               {"runs /o1024", runs, 1024, kLargeBudget},
               {"text /o5", text, 5, kLargeBudget},
               {"text /o256 small budget", text, 256, 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextTree tree;
    tree.setLimits(c.maxOrder, c.budget);
    ASSERT_TRUE(tree.init(c.data.data()));
    tree.resetActive();
    const std::size_t oneByte = std::size_t{2064} * (c.maxOrder + 1);
    for (std::uint32_t i = 0; i < c.data.size(); ++i) {
      prepare(tree);
      ASSERT_LE(ContextTreeProbe::storageBytes(tree), 16u * std::size_t{tree.nodeCount()} + oneByte)
          << "byte " << i;
      ASSERT_LE(ContextTreeProbe::storageBytes(tree) - ContextTreeProbe::freeBytes(tree),
                12u * std::size_t{tree.nodeCount()})
          << "byte " << i;
      tree.update(c.data[i], i + 1);
    }
  }
}

// A tree given init again runs exactly as a new one, on memory it holds.
TEST(CompactTreeTest, InitAgainStartsAnewOnTheMemoryItHolds) {
  const std::vector<std::uint8_t> first = model_test::englishLikeText(50000, 1);
  const std::vector<std::uint8_t> second = model_test::englishLikeText(40000, 2);
  ContextTree used;
  used.setLimits(8, kLargeBudget);
  ASSERT_TRUE(used.init(first.data()));
  used.resetActive();
  for (std::uint32_t i = 0; i < first.size(); ++i) {
    prepare(used);
    used.creditWin(0);
    used.update(first[i], i + 1);
  }
  const std::size_t committed = ContextTreeProbe::committedBytes(used);

  ContextTree fresh;
  for (ContextTree* tree : {&used, &fresh}) {
    tree->setLimits(4, 5000);
    ASSERT_TRUE(tree->init(second.data()));
    tree->resetActive();
  }
  for (std::uint32_t i = 0; i < second.size(); ++i) {
    prepare(used);
    prepare(fresh);
    ASSERT_EQ(used.nodeCount(), fresh.nodeCount()) << "byte " << i;
    ASSERT_EQ(used.orderCount(), fresh.orderCount()) << "byte " << i;
    for (std::uint32_t j = 0; j < used.orderCount(); ++j) {
      const ContextSnapshot a = ContextTreeProbe::snapshot(used, j);
      const ContextSnapshot b = ContextTreeProbe::snapshot(fresh, j);
      ASSERT_EQ(a.count, b.count) << "byte " << i;
      ASSERT_EQ(a.winCount, b.winCount) << "byte " << i;
      ASSERT_EQ(childSet(a), childSet(b)) << "byte " << i;
    }
    used.update(second[i], i + 1);
    fresh.update(second[i], i + 1);
  }
  EXPECT_EQ(ContextTreeProbe::committedBytes(used), committed);
}

// The data of the memory refusal tests (tests/reliability): with one 1 MiB
// block, seed 792 runs out while a lazy active context is being built, seed
// 791 while a full record moves in the update walk. Either way the tree
// stays sound and takes no more memory than the block.
TEST(CompactTreeTest, RefusedBlockStopsWhereTheRefusalTestsSay) {
  for (const std::uint32_t seed : {792u, 791u}) {
    SCOPED_TRACE(seed);
    std::vector<std::uint8_t> data(150000);
    std::uint32_t state = seed;
    for (std::size_t k = 0; k < data.size(); ++k) {
      state = state * 1103515245u + 12345u;
      data[k] = k < 50000 ? 0 : static_cast<std::uint8_t>((state >> 16) % 23);
    }
    ContextTree tree(/*blockLimit=*/1);
    tree.setLimits(4, 4095u << 16);
    ASSERT_TRUE(tree.init(data.data()));
    tree.resetActive();
    bool inBuild = false;
    std::uint32_t i = 0;
    for (; i < data.size(); ++i) {
      tree.buildLazyChildren();
      if (tree.outOfMemory()) {
        inBuild = true;
        break;
      }
      tree.clampOrder();
      tree.update(data[i], i + 1);
      if (tree.outOfMemory()) break;
    }
    ASSERT_TRUE(tree.outOfMemory());
    EXPECT_EQ(inBuild, seed == 792);
    EXPECT_EQ(i, seed == 792 ? 141138u : 140900u);
    EXPECT_LE(ContextTreeProbe::committedBytes(tree), std::size_t{1} << 20);
    EXPECT_TRUE(ContextTreeProbe::storageIsSound(tree));
  }
}

}  // namespace
}  // namespace kestrel::model
