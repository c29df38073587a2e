// The context trees: the update walk, lazy children, the budget and its
// changeover. Each case runs on both trees, the linked reference and the
// compact tree the programs run, through what both report (snapshot); where
// a case also pins the linked tree's lists and node numbers, that part runs
// on the linked tree only.
#include "model/context_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/reference/context_tree_probe.h"
#include "model/reference/linked_context_tree.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::childSymbols;
using model_test::englishLikeText;

constexpr std::uint32_t kLargeBudget = 1u << 24;

template <class Tree>
constexpr bool kLinked = std::is_same_v<Tree, LinkedContextTree>;

// Drives a tree over a buffer the way the programs do, byte by byte.
template <class Tree>
class TreeRun {
 public:
  TreeRun(std::vector<std::uint8_t> data, std::uint32_t maxOrder, std::uint32_t nodeBudget,
          std::uint32_t blockLimit = kMaxTreeBlocks)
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
  Tree& tree() { return tree_; }
  ContextSnapshot context(std::uint32_t order) const {
    if constexpr (kLinked<Tree>) {
      return tree_.snapshot(order);
    } else {
      return ContextTreeProbe::snapshot(tree_, order);
    }
  }
  ContextSnapshot root() const { return context(0); }

  // The count of the child `symbol` of ActiveContexts[order] becomes count.
  void setChildCount(std::uint32_t order, std::uint8_t symbol, std::uint32_t count) {
    if constexpr (kLinked<Tree>) {
      const TreeNode& x = tree_.node(tree_.active(order));
      for (NodeRef c = x.firstChild(); c != 0; c = tree_.node(c).next) {
        if (tree_.node(c).symbol() == symbol) tree_.mutableNode(c).setCount(count);
      }
    } else {
      ContextTreeProbe::setChildCount(tree_, order, symbol, count);
    }
  }

 private:
  std::vector<std::uint8_t> data_;
  Tree tree_;
  std::uint32_t pos_ = 0;
  bool initialised_ = false;
};

// The child `symbol` of a context, which must have it.
ChildSnapshot childOf(const ContextSnapshot& context, std::uint8_t symbol) {
  for (const ChildSnapshot& c : context.children) {
    if (c.symbol == symbol) return c;
  }
  ADD_FAILURE() << "no child " << static_cast<int>(symbol);
  return {};
}

// Linked tree only: the child node of `parent` with `symbol`, or 0.
NodeRef findChild(const LinkedContextTree& tree, NodeRef parent, std::uint8_t symbol) {
  const TreeNode& p = tree.node(parent);
  if (p.isLazy()) return 0;
  for (NodeRef c = p.firstChild(); c != 0; c = tree.node(c).next) {
    if (tree.node(c).symbol() == symbol) return c;
  }
  return 0;
}

// Linked tree only: the overflow node as init made it.
void expectOverflowNodeUntouched(const LinkedContextTree& tree) {
  const TreeNode& o = tree.node(LinkedContextTree::kOverflowNode);
  EXPECT_EQ(o.symbol(), 0);
  EXPECT_EQ(o.count(), 1u);
  EXPECT_EQ(o.childCount, 0);
  EXPECT_EQ(o.winCount, 0);
  EXPECT_EQ(o.children, lazyRef(0));
  EXPECT_EQ(o.next, 0u);
}

template <class Tree>
void expectOverflowNodeUntouched(const Tree&) {}  // the compact tree's has no storage to touch

template <class Tree>
class ContextTreeTest : public ::testing::Test {};
struct TreeName {
  template <class T>
  static std::string GetName(int) {
    return kLinked<T> ? "linked" : "compact";
  }
};
using Trees = ::testing::Types<LinkedContextTree, ContextTree>;
TYPED_TEST_SUITE(ContextTreeTest, Trees, TreeName);

TYPED_TEST(ContextTreeTest, InitMakesOverflowNodeThenRoot) {
  TreeRun<TypeParam> run(std::string(), 256, kLargeBudget);
  ASSERT_TRUE(run.initialised());
  EXPECT_EQ(run.tree().nodeCount(), 2u);
  EXPECT_EQ(run.tree().orderCount(), 1u);
  const ContextSnapshot root = run.root();
  EXPECT_FALSE(root.overflow);
  EXPECT_EQ(root.symbol, 0);
  EXPECT_EQ(root.count, 1u);
  EXPECT_EQ(root.childCount, 0);
  EXPECT_EQ(root.winCount, 0);
  EXPECT_FALSE(root.lazy);  // built, empty
  EXPECT_FALSE(root.hasHead);
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(run.tree().active(0), LinkedContextTree::kRoot);
    EXPECT_EQ(run.tree().node(LinkedContextTree::kRoot).children, 0u);
    EXPECT_EQ(run.tree().node(LinkedContextTree::kRoot).next, 0u);
    expectOverflowNodeUntouched(run.tree());
  }
}

TYPED_TEST(ContextTreeTest, FirstByteGivesRootItsFirstChild) {
  for (const std::uint8_t b : {std::uint8_t{0}, std::uint8_t{'a'}, std::uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(b));
    TreeRun<TypeParam> run(std::vector<std::uint8_t>{b}, 256, kLargeBudget);
    run.prepare();
    EXPECT_EQ(run.tree().nodeCount(), 2u);  // root is not lazy
    EXPECT_EQ(run.tree().orderCount(), 1u);
    run.finish();
    EXPECT_EQ(run.tree().orderCount(), 1u);  // the new child is weak
    EXPECT_EQ(run.tree().nodeCount(), 3u);
    const ContextSnapshot root = run.root();
    EXPECT_EQ(root.count, 2u);
    EXPECT_EQ(root.childCount, 1);
    ASSERT_TRUE(root.hasHead);
    EXPECT_EQ(root.headSymbol, b);
    const ChildSnapshot child = childOf(root, b);
    EXPECT_EQ(child.count, 1u);
    EXPECT_TRUE(child.lazy);
    EXPECT_EQ(child.lazyPosition, 1u);
    // The walk's entry 1 is that child, stale but as written.
    const ContextSnapshot written = run.context(1);
    EXPECT_FALSE(written.overflow);
    EXPECT_EQ(written.symbol, b);
    EXPECT_TRUE(written.lazy);
    EXPECT_EQ(written.lazyPosition, 1u);
    EXPECT_EQ(written.childCount, 0);
  }
}

TYPED_TEST(ContextTreeTest, OneValueRepeatedAddsAnOrderPerByte) {
  TreeRun<TypeParam> run(std::string(300, 'a'), 256, kLargeBudget);
  for (std::uint32_t i = 0; i <= 256; ++i) {
    run.prepare();
    ASSERT_EQ(run.tree().orderCount(), i == 0 ? 1u : i) << "byte " << i;
    ASSERT_EQ(run.tree().nodeCount(), i == 0 ? 2u : i + 2) << "byte " << i;
    if (i == 2) {
      // The context "a" built its first child from the byte after its first
      // occurrence.
      const ContextSnapshot a = run.context(1);
      EXPECT_EQ(a.count, 2u);
      ASSERT_EQ(a.children.size(), 1u);
      EXPECT_EQ(a.children[0].symbol, 'a');
      EXPECT_EQ(a.children[0].count, 1u);
      EXPECT_TRUE(a.children[0].lazy);
      EXPECT_EQ(a.children[0].lazyPosition, 2u);
    }
    run.finish();
  }
}

TYPED_TEST(ContextTreeTest, SecondYOfXyzxySeesRootAndContextX) {
  TreeRun<TypeParam> run(std::string("xyzxy"), 256, kLargeBudget);
  run.stepTo(4);
  run.prepare();
  ASSERT_EQ(run.tree().orderCount(), 2u);
  const ContextSnapshot root = run.root();
  EXPECT_EQ(root.count, 5u);
  EXPECT_EQ(root.childCount, 3);
  EXPECT_EQ(root.headSymbol, 'x');
  EXPECT_EQ(childOf(root, 'x').count, 2u);
  EXPECT_EQ(childOf(root, 'z').count, 1u);
  EXPECT_EQ(childOf(root, 'y').count, 1u);
  EXPECT_FALSE(childOf(root, 'x').lazy);  // built: it is the active context x
  EXPECT_TRUE(childOf(root, 'y').lazy);

  const ContextSnapshot x = run.context(1);
  EXPECT_EQ(x.symbol, 'x');
  EXPECT_EQ(x.count, 2u);
  EXPECT_EQ(x.childCount, 1);
  ASSERT_EQ(x.children.size(), 1u);
  EXPECT_EQ(x.children[0].symbol, 'y');
  EXPECT_EQ(x.children[0].count, 1u);
  EXPECT_EQ(x.children[0].lazyPosition, 2u);  // built from x's first occurrence
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xzy");
  }
}

TYPED_TEST(ContextTreeTest, MaxOrderCapsTheActiveContexts) {
  struct Case {
    std::uint32_t maxOrder;
    std::uint32_t finalNodeCount;
    std::uint32_t stableFrom;  // first byte from which nodeCount stays final
  };
  for (const Case c : {Case{0, 2, 0}, Case{1, 4, 2}, Case{3, 6, 4}}) {
    SCOPED_TRACE(c.maxOrder);
    TreeRun<TypeParam> run(std::string(40, 'a'), c.maxOrder, kLargeBudget);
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
      EXPECT_EQ(run.root().count, 41u);
    }
  }
}

TYPED_TEST(ContextTreeTest, ZeroBudgetNeverGrows) {
  TreeRun<TypeParam> run(englishLikeText(500, 7), 4, /*nodeBudget=*/0);
  for (std::uint32_t i = 0; i < 500; ++i) {
    ASSERT_EQ(run.tree().orderCount(), 1u) << "byte " << i;
    run.step();
    ASSERT_EQ(run.tree().nodeCount(), 2u);
    ASSERT_TRUE(run.context(1).overflow) << "byte " << i;
  }
  EXPECT_EQ(run.root().childCount, 0);
  EXPECT_FALSE(run.root().lazy);
  EXPECT_FALSE(run.root().hasHead);
  EXPECT_EQ(run.root().count, 501u);
  expectOverflowNodeUntouched(run.tree());
}

TYPED_TEST(ContextTreeTest, FoundChildBecomesTheHead) {
  TreeRun<TypeParam> run(std::string("zyxxz"), 1, kLargeBudget);
  run.stepTo(3);
  EXPECT_EQ(run.root().headSymbol, 'x');
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xyz");
  }
  run.step();  // x is the head: nothing moves
  EXPECT_EQ(run.root().headSymbol, 'x');
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "xyz");
  }
  run.step();  // z is third
  EXPECT_EQ(run.root().headSymbol, 'z');
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(childSymbols(run.tree(), LinkedContextTree::kRoot), "zxy");
  }
  EXPECT_EQ(childOf(run.root(), 'z').count, 2u);
  EXPECT_EQ(childOf(run.root(), 'x').count, 2u);
  EXPECT_EQ(childOf(run.root(), 'y').count, 1u);
  EXPECT_EQ(run.root().childCount, 3);
}

// "baaaaab" with maxOrder 3: the last b finds root, "a" and "aa" active;
// root already has a child b, the other two need a new node each.
TYPED_TEST(ContextTreeTest, BudgetRunningOutMidWalkFeedsShallowLevelsTheOverflowNode) {
  const std::string data = "baaaaab";
  TreeRun<TypeParam> probe(data, 3, kLargeBudget);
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
    TreeRun<TypeParam> run(data, 3, countAtLastUpdate + c.spare);
    run.stepTo(6);
    run.prepare();
    ASSERT_EQ(run.tree().orderCount(), 3u);
    ASSERT_EQ(run.tree().nodeCount(), countAtLastUpdate);
    const std::uint16_t aChildren = run.context(1).childCount;
    const std::uint16_t aaChildren = run.context(2).childCount;
    ASSERT_EQ(aChildren, 1);
    ASSERT_EQ(aaChildren, 1);
    run.finish();

    EXPECT_EQ(run.tree().nodeCount(), countAtLastUpdate + c.spare);
    EXPECT_EQ(run.tree().orderCount(), c.orderCountAfter);
    // Entry k + 1 holds what level k found; entries past orderCount are
    // stale but still name what the walk gave.
    const ContextSnapshot fromRoot = run.context(1);
    EXPECT_FALSE(fromRoot.overflow);
    EXPECT_EQ(fromRoot.symbol, 'b');
    EXPECT_EQ(fromRoot.count, 2u);
    const ContextSnapshot fromA = run.context(2);
    const ContextSnapshot fromAa = run.context(3);
    EXPECT_EQ(fromA.overflow, !c.contextAGetsNode);
    EXPECT_EQ(fromAa.overflow, !c.contextAaGetsNode);
    for (const ContextSnapshot& given : {fromA, fromAa}) {
      if (given.overflow) {
        EXPECT_EQ(given.count, 1u);
        EXPECT_TRUE(given.lazy);
        EXPECT_EQ(given.lazyPosition, 0u);
        EXPECT_EQ(given.childCount, 0);
        EXPECT_EQ(given.winCount, 0);
      } else {
        EXPECT_EQ(given.symbol, 'b');
        EXPECT_EQ(given.count, 1u);
        EXPECT_TRUE(given.lazy);
        EXPECT_EQ(given.lazyPosition, 7u);
      }
    }
    if constexpr (kLinked<TypeParam>) {
      const LinkedContextTree& tree = run.tree();
      const NodeRef contextA = findChild(tree, LinkedContextTree::kRoot, 'a');
      const NodeRef contextAa = findChild(tree, contextA, 'a');
      EXPECT_EQ(tree.node(contextA).childCount, c.contextAGetsNode ? 2 : 1);
      EXPECT_EQ(tree.node(contextAa).childCount, c.contextAaGetsNode ? 2 : 1);
      if (c.contextAaGetsNode) {
        EXPECT_EQ(childSymbols(tree, contextAa), "ba");
      }
      expectOverflowNodeUntouched(tree);
    }
  }
}

TYPED_TEST(ContextTreeTest, FirstSaturatedUpdateFreezesTheNodeCount) {
  constexpr std::uint32_t kMaxOrder = 5;
  constexpr std::uint32_t kBudget = 700;
  TreeRun<TypeParam> run(englishLikeText(6000, 3), kMaxOrder, kBudget);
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
      ASSERT_FALSE(run.context(j).lazy);
    }
    run.finish();
    if (saturated) {
      ASSERT_EQ(run.tree().nodeCount(), frozenCount);
    }
  }
  EXPECT_TRUE(saturated);
  expectOverflowNodeUntouched(run.tree());
}

TYPED_TEST(ContextTreeTest, CountOf2To23AndAboveIsWeakUntilItWrapsTo2) {
  struct Case {
    std::uint32_t countBefore;
    bool weak;
  };
  const Case cases[] = {{1, false},       {8388606, false}, {8388607, true}, {12000000, true},
                        {16777214, true}, {16777215, true}, {0, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.countBefore);
    TreeRun<TypeParam> run(std::string(4, 'a'), 1, kLargeBudget);
    run.stepTo(2);
    run.setChildCount(0, 'a', c.countBefore);
    run.step();
    const ChildSnapshot a = childOf(run.root(), 'a');
    EXPECT_EQ(a.count, (c.countBefore + 1) & 0xFFFFFFu);
    EXPECT_EQ(run.root().childCount, 1);
    EXPECT_EQ(run.tree().orderCount(), c.weak ? 1u : 2u);
  }
}

TYPED_TEST(ContextTreeTest, DeepestOrderWritesTheLastOfThe1025Entries) {
  TreeRun<TypeParam> run(std::string(1100, 'a'), kMaxOrderLimit, kLargeBudget);
  bool reached = false;
  while (run.pos() < run.size()) {
    run.prepare();
    ASSERT_LE(run.tree().orderCount(), kMaxOrderLimit);
    run.finish();
    if (run.tree().orderCount() == kActiveCapacity) {
      reached = true;
      const ContextSnapshot deepest = run.context(kMaxOrderLimit);
      EXPECT_FALSE(deepest.overflow);
      EXPECT_EQ(deepest.symbol, 'a');
      EXPECT_GE(deepest.count, 2u);
    }
  }
  EXPECT_TRUE(reached);
  EXPECT_LE(run.tree().nodeCount(), 1100u + 2);
}

// Every reader's assumptions, checked at every byte of a text: each active
// context is built, its symbol is the byte before the current one's (and,
// on the linked tree, it is the node its preceding bytes spell), and its
// children are consistent with its counts.
TYPED_TEST(ContextTreeTest, ActiveContextsSpellThePrecedingBytesAndKeepTheirCounts) {
  constexpr std::uint32_t kMaxOrder = 6;
  for (const std::uint32_t budget : {kLargeBudget, 3000u}) {
    SCOPED_TRACE(budget);
    TreeRun<TypeParam> run(englishLikeText(20000, 11), kMaxOrder, budget);
    bool overflowGiven = false;
    bool lastUpdateGrew = true;
    while (run.pos() < run.size()) {
      const std::uint32_t i = run.pos();
      run.prepare();
      const TypeParam& tree = run.tree();
      const std::uint32_t n = tree.orderCount();
      ASSERT_LE(n, kMaxOrder);
      ASSERT_EQ(run.root().count, i + 1);
      ASSERT_LE(tree.nodeCount(), budget + kMaxOrder + 1);
      for (std::uint32_t j = 0; j < n; ++j) {
        const ContextSnapshot x = run.context(j);
        if constexpr (kLinked<TypeParam>) {
          const NodeRef ref = tree.active(j);
          NodeRef spelled = LinkedContextTree::kRoot;
          for (std::uint32_t back = j; back > 0 && spelled != 0; --back) {
            spelled = findChild(tree, spelled, run.byteAt(i - back));
          }
          ASSERT_EQ(ref, spelled) << "byte " << i << " order " << j;
        }
        if (j > 0) {
          ASSERT_EQ(x.symbol, run.byteAt(i - 1)) << "byte " << i << " order " << j;
        }
        ASSERT_FALSE(x.lazy) << "byte " << i << " order " << j;
        ASSERT_FALSE(x.overflow);
        std::string symbols;
        std::uint32_t childTotal = 0;
        for (const ChildSnapshot& c : x.children) {
          symbols.push_back(static_cast<char>(c.symbol));
          childTotal += c.count;
        }
        std::sort(symbols.begin(), symbols.end());
        ASSERT_EQ(std::adjacent_find(symbols.begin(), symbols.end()), symbols.end());
        ASSERT_EQ(x.childCount, symbols.size());
        ASSERT_LE(x.childCount, 256);
        if (j > 0) {
          ASSERT_GE(x.count, lastUpdateGrew ? 2u : 3u);
          ASSERT_LT(x.count, 1u << 23);
          ASSERT_GE(x.childCount, 1);
        }
        ASSERT_LE(childTotal, x.count - 1);
        if (!overflowGiven) {
          ASSERT_EQ(childTotal, x.count - 1) << "byte " << i << " order " << j;
        }
      }
      lastUpdateGrew = tree.nodeCount() < budget;
      run.finish();
      for (std::uint32_t k = 0; k < n; ++k) {
        if (run.context(k + 1).overflow) overflowGiven = true;
      }
    }
    EXPECT_EQ(overflowGiven, budget != kLargeBudget);
    expectOverflowNodeUntouched(run.tree());
  }
}

TYPED_TEST(ContextTreeTest, RefusedBlockIsReportedAndStopsTheTree) {
  constexpr std::uint32_t kOneBlock = 1;
  TreeRun<TypeParam> run(englishLikeText(400000, 5), 8, kLargeBudget, kOneBlock);
  ASSERT_TRUE(run.initialised());
  while (run.pos() < run.size() && !run.tree().outOfMemory()) run.step();
  ASSERT_TRUE(run.tree().outOfMemory());
  const std::uint32_t nodeCount = run.tree().nodeCount();
  if constexpr (kLinked<TypeParam>) {
    EXPECT_EQ(nodeCount, NODES_PER_BLOCK);
  } else {
    // Compact records hold more than a linked block's 65,536 nodes.
    EXPECT_GT(nodeCount, NODES_PER_BLOCK);
    EXPECT_LE(ContextTreeProbe::storageBytes(run.tree()), std::size_t{1} << 20);
  }
  const std::uint32_t orderCount = run.tree().orderCount();
  run.step();  // harmless after the refusal
  EXPECT_EQ(run.tree().nodeCount(), nodeCount);
  EXPECT_LE(run.tree().orderCount(), orderCount);
}

TYPED_TEST(ContextTreeTest, InitFailsWhenTheFirstBlockIsRefused) {
  TypeParam tree(/*blockLimit=*/0);
  const std::uint8_t data[1] = {0};
  EXPECT_FALSE(tree.init(data));
}

// The depth census stands in for a run at every lower order: a tree of
// maxOrder k over the same bytes holds the census's nodes down to depth k
// and one child of each built node at depth k, and the census adds up to
// the node count (less overflow).
TEST(ContextTreeDepthTest, CensusGivesTheNodeCountOfEveryLowerOrder) {
  for (const std::uint32_t seed : {1u, 2u}) {
    const std::vector<std::uint8_t> text = englishLikeText(30000, seed);
    TreeRun<ContextTree> deep(text, 64, kLargeBudget);
    ASSERT_TRUE(deep.initialised());
    deep.stepTo(static_cast<std::uint32_t>(text.size()));
    std::vector<std::uint64_t> nodes(70), built(70);
    deep.tree().nodesByDepth(nodes, built);
    std::uint64_t all = 0;
    for (const std::uint64_t n : nodes) all += n;
    EXPECT_EQ(all + 1, deep.tree().nodeCount()) << "seed " << seed;
    EXPECT_EQ(nodes[0], 1u);
    EXPECT_EQ(built[0], 1u);
    for (const std::uint32_t order : {0u, 1u, 2u, 3u, 5u, 8u, 16u, 40u}) {
      TreeRun<ContextTree> shallow(text, order, kLargeBudget);
      ASSERT_TRUE(shallow.initialised());
      shallow.stepTo(static_cast<std::uint32_t>(text.size()));
      EXPECT_EQ(nodeCountAtOrder(nodes, built, order), shallow.tree().nodeCount())
          << "seed " << seed << ", order " << order;
    }
    // Depths past the last entry are added into it.
    std::vector<std::uint64_t> fewNodes(4), fewBuilt(4);
    deep.tree().nodesByDepth(fewNodes, fewBuilt);
    EXPECT_EQ(fewNodes[3], all - nodes[0] - nodes[1] - nodes[2]);
  }
}

}  // namespace
}  // namespace kestrel::model
