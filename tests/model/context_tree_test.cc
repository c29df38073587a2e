// LinkedContextTree: the update walk, lazy children, the budget and its changeover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/linked_context_tree.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::childSymbols;
using model_test::englishLikeText;

constexpr std::uint32_t kLargeBudget = 1u << 24;

// Drives a tree over a buffer the way the programs do, byte by byte.
class TreeRun {
 public:
  TreeRun(std::vector<std::uint8_t> data, std::uint32_t maxOrder, std::uint32_t nodeBudget,
          std::uint32_t blockLimit = kMaxBlocks)
      : data_(std::move(data)), tree_(blockLimit) {
    initialised_ = tree_.init(data_.data());
    tree_.setLimits(maxOrder, nodeBudget);
    tree_.resetActive();
  }
  TreeRun(const std::string& text, std::uint32_t maxOrder, std::uint32_t nodeBudget)
      : TreeRun(std::vector<std::uint8_t>(text.begin(), text.end()), maxOrder, nodeBudget) {}

  // The tree as the estimators see byte pos().
  void prepare() {
    tree_.buildLazyChildren();
    tree_.clampOrder();
  }
  void finish() {
    tree_.update(data_[pos_], pos_ + 1);
    ++pos_;
  }
  void step() {
    prepare();
    finish();
  }
  void stepTo(std::uint32_t pos) {
    while (pos_ < pos) step();
  }

  bool initialised() const { return initialised_; }
  std::uint32_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::uint8_t byteAt(std::size_t i) const { return data_[i]; }
  LinkedContextTree& tree() { return tree_; }
  const TreeNode& node(NodeRef r) const { return tree_.node(r); }
  const TreeNode& root() const { return tree_.node(LinkedContextTree::kRoot); }
  const TreeNode& activeNode(std::uint32_t j) const { return tree_.node(tree_.active(j)); }

 private:
  std::vector<std::uint8_t> data_;
  LinkedContextTree tree_;
  std::uint32_t pos_ = 0;
  bool initialised_ = false;
};

// The child of `parent` with `symbol`, or 0.
NodeRef findChild(const LinkedContextTree& tree, NodeRef parent, std::uint8_t symbol) {
  const TreeNode& p = tree.node(parent);
  if (p.isLazy()) return 0;
  for (NodeRef c = p.firstChild(); c != 0; c = tree.node(c).next) {
    if (tree.node(c).symbol() == symbol) return c;
  }
  return 0;
}

void expectOverflowNodeUntouched(const LinkedContextTree& tree) {
  const TreeNode& o = tree.node(LinkedContextTree::kOverflowNode);
  EXPECT_EQ(o.symbol(), 0);
  EXPECT_EQ(o.count(), 1u);
  EXPECT_EQ(o.childCount, 0);
  EXPECT_EQ(o.winCount, 0);
  EXPECT_EQ(o.children, lazyRef(0));
  EXPECT_EQ(o.next, 0u);
}

TEST(ContextTreeTest, InitMakesOverflowNodeThenRoot) {
  TreeRun run(std::string(), 256, kLargeBudget);
  ASSERT_TRUE(run.initialised());
  EXPECT_EQ(run.tree().nodeCount(), 2u);
  EXPECT_EQ(run.tree().orderCount(), 1u);
  EXPECT_EQ(run.tree().active(0), LinkedContextTree::kRoot);
  const TreeNode& root = run.root();
  EXPECT_EQ(root.symbol(), 0);
  EXPECT_EQ(root.count(), 1u);
  EXPECT_EQ(root.childCount, 0);
  EXPECT_EQ(root.winCount, 0);
  EXPECT_EQ(root.children, 0u);  // built, empty: not lazy
  EXPECT_EQ(root.next, 0u);
  expectOverflowNodeUntouched(run.tree());
}

TEST(ContextTreeTest, FirstByteGivesRootItsFirstChild) {
  for (const std::uint8_t b : {std::uint8_t{0}, std::uint8_t{'a'}, std::uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(b));
    TreeRun run(std::vector<std::uint8_t>{b}, 256, kLargeBudget);
    run.prepare();
    EXPECT_EQ(run.tree().nodeCount(), 2u);  // root is not lazy
    EXPECT_EQ(run.tree().orderCount(), 1u);
    run.finish();
    EXPECT_EQ(run.tree().orderCount(), 1u);  // the new child is weak
    EXPECT_EQ(run.root().count(), 2u);
    EXPECT_EQ(run.root().childCount, 1);
    const TreeNode& child = run.node(run.root().firstChild());
    EXPECT_EQ(child.symbol(), b);
    EXPECT_EQ(child.count(), 1u);
    EXPECT_EQ(child.children, lazyRef(1));
    EXPECT_EQ(child.next, 0u);
    EXPECT_EQ(child.childCount, 0);
    EXPECT_EQ(run.tree().nodeCount(), 3u);
  }
}

TEST(ContextTreeTest, OneValueRepeatedAddsAnOrderPerByte) {
  TreeRun run(std::string(300, 'a'), 256, kLargeBudget);
  for (std::uint32_t i = 0; i <= 256; ++i) {
    run.prepare();
    ASSERT_EQ(run.tree().orderCount(), i == 0 ? 1u : i) << "byte " << i;
    ASSERT_EQ(run.tree().nodeCount(), i == 0 ? 2u : i + 2) << "byte " << i;
    if (i == 2) {
      // The context "a" built its first child from the byte after its first
      // occurrence.
      const TreeNode& child = run.node(run.activeNode(1).firstChild());
      EXPECT_EQ(child.symbol(), 'a');
      EXPECT_EQ(child.count(), 1u);
      EXPECT_EQ(child.children, lazyRef(2));
    }
    run.finish();
  }
}

TEST(ContextTreeTest, SecondYOfXyzxySeesRootAndContextX) {
  TreeRun run(std::string("xyzxy"), 256, kLargeBudget);
  run.stepTo(4);
  run.prepare();
  ASSERT_EQ(run.tree().orderCount(), 2u);
  EXPECT_EQ(run.root().count(), 5u);
  EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xzy");
  EXPECT_EQ(run.node(findChild(run.tree(), LinkedContextTree::kRoot, 'x')).count(), 2u);
  EXPECT_EQ(run.node(findChild(run.tree(), LinkedContextTree::kRoot, 'z')).count(), 1u);
  EXPECT_EQ(run.node(findChild(run.tree(), LinkedContextTree::kRoot, 'y')).count(), 1u);

  const TreeNode& x = run.activeNode(1);
  EXPECT_EQ(x.symbol(), 'x');
  EXPECT_EQ(x.count(), 2u);
  EXPECT_EQ(x.childCount, 1);
  EXPECT_EQ(childSymbols(run.tree(), run.tree().active(1)), "y");
  const TreeNode& y = run.node(x.firstChild());
  EXPECT_EQ(y.count(), 1u);
  EXPECT_EQ(y.children, lazyRef(2));  // built from x's first occurrence
}

TEST(ContextTreeTest, MaxOrderCapsTheActiveContexts) {
  struct Case {
    std::uint32_t maxOrder;
    std::uint32_t finalNodeCount;
    std::uint32_t stableFrom;  // first byte from which nodeCount stays final
  };
  for (const Case c : {Case{0, 2, 0}, Case{1, 4, 2}, Case{3, 6, 4}}) {
    SCOPED_TRACE(c.maxOrder);
    TreeRun run(std::string(40, 'a'), c.maxOrder, kLargeBudget);
    for (std::uint32_t i = 0; i < 40; ++i) {
      run.prepare();
      ASSERT_EQ(run.tree().orderCount(), std::min(std::max(i, 1u), c.maxOrder)) << "byte " << i;
      if (i >= c.stableFrom) {
        ASSERT_EQ(run.tree().nodeCount(), c.finalNodeCount) << "byte " << i;
      }
      run.finish();
    }
    if (c.maxOrder == 0) {
      EXPECT_EQ(run.tree().orderCount(), 1u);
      EXPECT_EQ(run.root().childCount, 0);
      EXPECT_EQ(run.root().count(), 41u);
    }
  }
}

TEST(ContextTreeTest, ZeroBudgetNeverGrows) {
  TreeRun run(englishLikeText(500, 7), 4, /*nodeBudget=*/0);
  for (std::uint32_t i = 0; i < 500; ++i) {
    ASSERT_EQ(run.tree().orderCount(), 1u) << "byte " << i;
    run.step();
    ASSERT_EQ(run.tree().nodeCount(), 2u);
  }
  EXPECT_EQ(run.root().childCount, 0);
  EXPECT_EQ(run.root().children, 0u);
  EXPECT_EQ(run.root().count(), 501u);
  expectOverflowNodeUntouched(run.tree());
}

TEST(ContextTreeTest, FoundChildMovesToTheFront) {
  TreeRun run(std::string("zyxxz"), 1, kLargeBudget);
  run.stepTo(3);
  EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xyz");
  run.step();  // x is the head: nothing moves
  EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xyz");
  run.step();  // z is third
  EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "zxy");
  EXPECT_EQ(run.node(findChild(run.tree(), LinkedContextTree::kRoot, 'z')).count(), 2u);
  EXPECT_EQ(run.root().childCount, 3);
}

// "baaaaab" with maxOrder 3: the last b finds root, "a" and "aa" active;
// root already has a child b, the other two need a new node each.
TEST(ContextTreeTest, BudgetRunningOutMidWalkFeedsShallowLevelsTheOverflowNode) {
  const std::string data = "baaaaab";
  TreeRun probe(data, 3, kLargeBudget);
  probe.stepTo(6);
  probe.prepare();
  const std::uint32_t countAtLastUpdate = probe.tree().nodeCount();

  struct Case {
    std::uint32_t spare;  // nodes left under the budget at the last update
    std::uint32_t orderCountAfter;
    bool contextAGetsNode;
    bool contextAaGetsNode;
  };
  for (const Case c : {Case{2, 2, true, true}, Case{1, 2, false, true}, Case{0, 1, false, false}}) {
    SCOPED_TRACE(c.spare);
    TreeRun run(data, 3, countAtLastUpdate + c.spare);
    run.stepTo(6);
    run.prepare();
    ASSERT_EQ(run.tree().orderCount(), 3u);
    ASSERT_EQ(run.tree().nodeCount(), countAtLastUpdate);
    const NodeRef contextA = run.tree().active(1);
    const NodeRef contextAa = run.tree().active(2);
    run.finish();

    EXPECT_EQ(run.tree().nodeCount(), countAtLastUpdate + c.spare);
    EXPECT_EQ(run.tree().orderCount(), c.orderCountAfter);
    // Entry k + 1 holds what level k found; entries past orderCount are
    // stale but still name what the walk gave.
    EXPECT_EQ(run.tree().active(1), findChild(run.tree(), LinkedContextTree::kRoot, 'b'));
    const NodeRef fromA = run.tree().active(2);
    const NodeRef fromAa = run.tree().active(3);
    EXPECT_EQ(fromA == LinkedContextTree::kOverflowNode, !c.contextAGetsNode);
    EXPECT_EQ(fromAa == LinkedContextTree::kOverflowNode, !c.contextAaGetsNode);
    EXPECT_EQ(run.node(contextA).childCount, c.contextAGetsNode ? 2 : 1);
    EXPECT_EQ(run.node(contextAa).childCount, c.contextAaGetsNode ? 2 : 1);
    if (c.contextAaGetsNode) {
      EXPECT_EQ(run.node(fromAa).symbol(), 'b');
      EXPECT_EQ(run.node(fromAa).count(), 1u);
      EXPECT_EQ(run.node(fromAa).children, lazyRef(7));
      EXPECT_EQ(childSymbols(run.tree(), contextAa), "ba");
    }
    expectOverflowNodeUntouched(run.tree());
  }
}

TEST(ContextTreeTest, FirstSaturatedUpdateFreezesTheNodeCount) {
  constexpr std::uint32_t kMaxOrder = 5;
  constexpr std::uint32_t kBudget = 700;
  TreeRun run(englishLikeText(6000, 3), kMaxOrder, kBudget);
  std::uint32_t frozenCount = 0;
  bool saturated = false;
  while (run.pos() < run.size()) {
    const std::uint32_t before = run.tree().nodeCount();
    run.prepare();
    const std::uint32_t after = run.tree().nodeCount();
    if (saturated) {
      ASSERT_EQ(after, frozenCount) << "byte " << run.pos();
    } else if (after >= kBudget) {
      // The update of this byte is the first saturated one; this byte's
      // buildLazyChildren was the last chance to create nodes.
      saturated = true;
      frozenCount = after;
      EXPECT_LE(after - before, kMaxOrder + 1);
      EXPECT_LE(after, kBudget + kMaxOrder + 1);
    }
    for (std::uint32_t j = 1; j < run.tree().orderCount(); ++j) {
      ASSERT_FALSE(run.activeNode(j).isLazy());
    }
    run.finish();
    if (saturated) {
      ASSERT_EQ(run.tree().nodeCount(), frozenCount);
    }
  }
  EXPECT_TRUE(saturated);
  expectOverflowNodeUntouched(run.tree());
}

TEST(ContextTreeTest, CountOf2To23AndAboveIsWeakUntilItWrapsTo2) {
  struct Case {
    std::uint32_t countBefore;
    bool weak;
  };
  const Case cases[] = {{1, false},       {8388606, false}, {8388607, true}, {12000000, true},
                        {16777214, true}, {16777215, true}, {0, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.countBefore);
    TreeRun run(std::string(4, 'a'), 1, kLargeBudget);
    run.stepTo(2);
    const NodeRef a = findChild(run.tree(), LinkedContextTree::kRoot, 'a');
    run.tree().mutableNode(a).setCount(c.countBefore);
    run.step();
    EXPECT_EQ(run.node(a).count(), (c.countBefore + 1) & 0xFFFFFFu);
    EXPECT_EQ(run.node(a).symbol(), 'a');
    EXPECT_EQ(run.tree().orderCount(), c.weak ? 1u : 2u);
  }
}

TEST(ContextTreeTest, DeepestOrderWritesTheLastOfThe1025Entries) {
  TreeRun run(std::string(1100, 'a'), kMaxOrderLimit, kLargeBudget);
  bool reached = false;
  while (run.pos() < run.size()) {
    run.prepare();
    ASSERT_LE(run.tree().orderCount(), kMaxOrderLimit);
    run.finish();
    if (run.tree().orderCount() == kActiveCapacity) {
      reached = true;
      const TreeNode& deepest = run.activeNode(kMaxOrderLimit);
      EXPECT_NE(run.tree().active(kMaxOrderLimit), LinkedContextTree::kOverflowNode);
      EXPECT_EQ(deepest.symbol(), 'a');
      EXPECT_GE(deepest.count(), 2u);
    }
  }
  EXPECT_TRUE(reached);
  EXPECT_LE(run.tree().nodeCount(), 1100u + 2);
}

// Every reader's assumptions, checked at every byte of a text: each active
// context is the node its preceding bytes spell, is built, and its list is
// consistent with its counts.
TEST(ContextTreeTest, ActiveContextsSpellThePrecedingBytesAndKeepTheirCounts) {
  constexpr std::uint32_t kMaxOrder = 6;
  for (const std::uint32_t budget : {kLargeBudget, 3000u}) {
    SCOPED_TRACE(budget);
    TreeRun run(englishLikeText(20000, 11), kMaxOrder, budget);
    bool overflowGiven = false;
    bool lastUpdateGrew = true;
    while (run.pos() < run.size()) {
      const std::uint32_t i = run.pos();
      run.prepare();
      const LinkedContextTree& tree = run.tree();
      const std::uint32_t n = tree.orderCount();
      ASSERT_LE(n, kMaxOrder);
      ASSERT_EQ(tree.active(0), LinkedContextTree::kRoot);
      ASSERT_EQ(run.root().count(), i + 1);
      ASSERT_LE(tree.nodeCount(), budget + kMaxOrder + 1);
      for (std::uint32_t j = 0; j < n; ++j) {
        const NodeRef ref = tree.active(j);
        if (j > 0) {
          NodeRef spelled = LinkedContextTree::kRoot;
          for (std::uint32_t back = j; back > 0 && spelled != 0; --back) {
            spelled = findChild(tree, spelled, run.byteAt(i - back));
          }
          ASSERT_EQ(ref, spelled) << "byte " << i << " order " << j;
        }
        const TreeNode& x = tree.node(ref);
        ASSERT_FALSE(x.isLazy()) << "byte " << i << " order " << j;
        const std::string symbols = childSymbols(tree, ref);
        std::string sorted = symbols;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        ASSERT_EQ(x.childCount, symbols.size());
        ASSERT_LE(x.childCount, 256);
        std::uint32_t childTotal = 0;
        for (NodeRef c = x.firstChild(); c != 0; c = tree.node(c).next)
          childTotal += tree.node(c).count();
        if (j > 0) {
          ASSERT_GE(x.count(), lastUpdateGrew ? 2u : 3u);
          ASSERT_LT(x.count(), 1u << 23);
          ASSERT_GE(x.childCount, 1);
        }
        ASSERT_LE(childTotal, x.count() - 1);
        if (!overflowGiven) {
          ASSERT_EQ(childTotal, x.count() - 1) << "byte " << i << " order " << j;
        }
      }
      lastUpdateGrew = tree.nodeCount() < budget;
      run.finish();
      for (std::uint32_t k = 0; k < n; ++k) {
        if (tree.active(k + 1) == LinkedContextTree::kOverflowNode) overflowGiven = true;
      }
    }
    EXPECT_EQ(overflowGiven, budget != kLargeBudget);
    expectOverflowNodeUntouched(run.tree());
  }
}

TEST(ContextTreeTest, RefusedBlockIsReportedAndStopsTheTree) {
  constexpr std::uint32_t kOneBlock = 1;
  TreeRun run(englishLikeText(200000, 5), 8, kLargeBudget, kOneBlock);
  ASSERT_TRUE(run.initialised());
  while (run.pos() < run.size() && !run.tree().outOfMemory()) run.step();
  ASSERT_TRUE(run.tree().outOfMemory());
  EXPECT_EQ(run.tree().nodeCount(), NODES_PER_BLOCK);
  const std::uint32_t orderCount = run.tree().orderCount();
  run.step();  // harmless after the refusal
  EXPECT_EQ(run.tree().nodeCount(), NODES_PER_BLOCK);
  EXPECT_LE(run.tree().orderCount(), orderCount);
}

TEST(ContextTreeTest, InitFailsWhenTheFirstBlockIsRefused) {
  LinkedContextTree tree(/*blockLimit=*/0);
  const std::uint8_t data[1] = {0};
  EXPECT_FALSE(tree.init(data));
}

}  // namespace
}  // namespace kestrel::model
