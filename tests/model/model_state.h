// Test support: context trees in chosen states, and sample text.
//
// Two ways to reach a state of the linked tree, which the estimators then
// read through a TreeView:
//   StateTree rewrites the active contexts node by node (counts, childCount,
//   winCount, children relinked onto spare records), so any statistics can be
//   had, reachable by data or not.
//   DataTree grows the tree from real data, then applies a few edits; the
//   script that computes expected tables grows the same tree.
// In both, update() afterwards is meaningless.
#ifndef KESTREL_TESTS_MODEL_MODEL_STATE_H_
#define KESTREL_TESTS_MODEL_MODEL_STATE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/arithmetic.h"
#include "model/reference/linked_context_tree.h"

namespace kestrel::model_test {

// Both arithmetic variants as typed-test parameters, named by their kName.
struct VariantName {
  template <class V>
  static std::string GetName(int) {
    return V::kName;
  }
};
using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;

struct ChildShape {
  std::uint8_t symbol;
  std::uint32_t count;
};

struct ContextShape {
  std::uint32_t count;  // 24 bits
  std::uint16_t childCount;
  std::uint16_t winCount;
  std::vector<ChildShape> children;  // list order, head first
};

struct ModelState {
  std::vector<ContextShape> contexts;  // ActiveContexts[0 ..], root first
  std::int32_t escapeCount;
  std::uint32_t byteIndex;
};

class StateTree {
 public:
  // REQUIRES: 1 <= contexts.size() <= 64.
  explicit StateTree(const std::vector<ContextShape>& contexts);
  StateTree(const StateTree&) = delete;
  StateTree& operator=(const StateTree&) = delete;

  model::LinkedContextTree& tree() { return tree_; }
  const model::LinkedContextTree& tree() const { return tree_; }
  model::TreeNode& context(std::uint32_t order) { return tree_.mutableNode(tree_.active(order)); }

 private:
  std::vector<std::uint8_t> data_;
  model::LinkedContextTree tree_;
};

// A piece of data: `text` repeated `repeat` times.
struct Piece {
  std::string text;
  std::uint32_t repeat;
};

struct Edit {
  enum class Kind { kWinCount, kRootCount, kCount, kChildCount, kAddChild };
  Kind kind;
  std::uint32_t order;
  std::uint32_t symbol;
  std::uint32_t value;
};
inline Edit winCount(std::uint32_t order, std::uint32_t value) {
  return {Edit::Kind::kWinCount, order, 0, value};
}
inline Edit rootCount(std::uint32_t value) { return {Edit::Kind::kRootCount, 0, 0, value}; }
inline Edit count(std::uint32_t order, std::uint32_t value) {
  return {Edit::Kind::kCount, order, 0, value};
}
// The count of the child `symbol` of the context of `order`.
inline Edit childCount(std::uint32_t order, std::uint32_t symbol, std::uint32_t value) {
  return {Edit::Kind::kChildCount, order, symbol, value};
}
// A new head child `symbol` with `count`; childCount grows by one.
// REQUIRES: no child `symbol` yet.
inline Edit addChild(std::uint32_t order, std::uint32_t symbol, std::uint32_t count) {
  return {Edit::Kind::kAddChild, order, symbol, count};
}

struct DataState {
  std::vector<Piece> data;
  std::uint32_t maxOrder;
  std::vector<Edit> edits;
  std::int32_t escapeCount;
  std::uint32_t byteIndex;
};

class DataTree {
 public:
  // Feeds every byte of `data` (large budget), prepares the next byte
  // (buildLazyChildren, clampOrder) and applies the edits in order.
  // REQUIRES: each edit names an active order.
  DataTree(const std::vector<Piece>& data, std::uint32_t maxOrder,
           const std::vector<Edit>& edits = {});
  explicit DataTree(const DataState& state) : DataTree(state.data, state.maxOrder, state.edits) {}
  DataTree(const DataTree&) = delete;
  DataTree& operator=(const DataTree&) = delete;

  model::LinkedContextTree& tree() { return tree_; }
  const model::LinkedContextTree& tree() const { return tree_; }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  void apply(const Edit& edit);
  model::NodeRef spareRecord();

  std::vector<std::uint8_t> data_;
  model::LinkedContextTree tree_;
  std::vector<model::NodeRef> used_;
};

// Deterministic English-like text: words from a small vocabulary with
// spaces, punctuation and line breaks, as a compressor meets in books.
std::vector<std::uint8_t> englishLikeText(std::size_t length, std::uint32_t seed);

// The active contexts of a tree as the estimators read them.
class TreeView {
 public:
  explicit TreeView(const model::LinkedContextTree& tree) { tree.fillView(view_, words_); }
  TreeView(const TreeView&) = delete;
  TreeView& operator=(const TreeView&) = delete;
  const model::ActiveView& view() const { return view_; }

 private:
  model::ActiveView view_;
  std::vector<std::uint32_t> words_;
};

// Symbols of a node's children list, head first.
std::string childSymbols(const model::LinkedContextTree& tree, model::NodeRef node);

}  // namespace kestrel::model_test

#endif  // KESTREL_TESTS_MODEL_MODEL_STATE_H_
