// Test support: context trees in chosen states, and sample text.
//
// Two ways to reach a state; both leave a tree every reader may use, the
// sparse estimate and the order credit included, since they have the tree
// derive its by-symbol child rows from the edited lists:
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
#include "model/context_tree.h"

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

  model::ContextTree& tree() { return tree_; }
  const model::ContextTree& tree() const { return tree_; }
  model::TreeNode& context(std::uint32_t order) { return tree_.mutableNode(tree_.active(order)); }

 private:
  std::vector<std::uint8_t> data_;
  model::ContextTree tree_;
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

  model::ContextTree& tree() { return tree_; }
  const model::ContextTree& tree() const { return tree_; }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  void apply(const Edit& edit);
  model::NodeRef spareRecord();

  std::vector<std::uint8_t> data_;
  model::ContextTree tree_;
  std::vector<model::NodeRef> used_;
};

// Deterministic English-like text: words from a small vocabulary with
// spaces, punctuation and line breaks, as a compressor meets in books.
std::vector<std::uint8_t> englishLikeText(std::size_t length, std::uint32_t seed);

// Symbols of a node's children list, head first.
std::string childSymbols(const model::ContextTree& tree, model::NodeRef node);

}  // namespace kestrel::model_test

#endif  // KESTREL_TESTS_MODEL_MODEL_STATE_H_
