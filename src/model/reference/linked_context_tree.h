// LinkedContextTree: the context tree as linked 16-byte TreeNodes, walked
// plainly: the reference that the compact ContextTree is checked against.
//
// Design: a node at depth d is the d-byte context spelled by its path from
// root; its children, most recent first, are the bytes that followed it, each
// with its count. ActiveContexts[j] is the context of the j bytes before the
// current one, for j < orderCount; the estimators read them between
// clampOrder() and update().
//   Lazy children: a context seen once keeps, in place of its first child, the
//   position of the byte that followed it; buildLazyChildren() turns that into
//   a real child when the context is active again.
//   Budget: while nodeCount < nodeBudget an update() may create nodes and the
//   growth rule picks the active contexts; from the first update() that starts
//   at or above the budget, nothing more is created (the saturation rule).
// Invariants: ActiveContexts[0] is root; no active context is lazy from the
// end of buildLazyChildren() until update() returns; the overflow node (ref 0)
// is never linked and never active; nodeCount <= nodeBudget + maxOrder + 1.
// Which nodes exist and when the budget is reached are part of the file
// format: encoder and decoder must create the same nodes at the same steps.
//
// Calling order: init, setLimits, resetActive, then per byte
// buildLazyChildren, clampOrder, (readers), update.
#ifndef KESTREL_MODEL_REFERENCE_LINKED_CONTEXT_TREE_H_
#define KESTREL_MODEL_REFERENCE_LINKED_CONTEXT_TREE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "model/active_view.h"
#include "model/reference/node_pool.h"
#include "model/reference/tree_node.h"
#include "model/reference/tree_snapshot.h"

namespace kestrel::model {

class LinkedContextTree {
 public:
  static constexpr NodeRef kOverflowNode = 0;
  static constexpr NodeRef kRoot = 1;

  explicit LinkedContextTree(std::uint32_t blockLimit = kMaxBlocks) : pool_(blockLimit) {}
  LinkedContextTree(const LinkedContextTree&) = delete;
  LinkedContextTree& operator=(const LinkedContextTree&) = delete;

  // Creates the overflow node and root (nodeCount becomes 2). dataBuffer must
  // hold every byte before the current one whenever buildLazyChildren runs.
  // Returns false if the pool could not obtain its first block.
  bool init(const std::uint8_t* dataBuffer);

  // REQUIRES: maxOrder <= kMaxOrderLimit. nodeBudget is a number of nodes.
  void setLimits(std::uint32_t maxOrder, std::uint32_t nodeBudget);

  void resetActive();
  void buildLazyChildren();
  void clampOrder() {
    if (orderCount_ >= maxOrder_) orderCount_ = maxOrder_;
  }
  // byte: the byte just coded; nextPos: its position plus one.
  void update(std::uint8_t byte, std::uint32_t nextPos);

  // True once the pool has refused a block; the tree is then unusable and
  // the run must end.
  bool outOfMemory() const { return outOfMemory_; }

  std::uint32_t orderCount() const { return orderCount_; }
  std::uint32_t maxOrder() const { return maxOrder_; }
  std::uint32_t nodeBudget() const { return nodeBudget_; }
  std::uint32_t nodeCount() const { return pool_.nodeCount(); }
  NodeRef active(std::uint32_t j) const { return active_[j]; }
  const TreeNode& node(NodeRef ref) const { return pool_.at(ref); }
  // Only the order credit writes a node outside this class (winCount); tests
  // use it to build chosen states.
  TreeNode& mutableNode(NodeRef ref) { return pool_.at(ref); }
  // The order credit's one write: winCount of ActiveContexts[order] grows by
  // 1, modulo 65,536.
  void creditWin(std::uint32_t order) { ++pool_.at(active_[order]).winCount; }

  // The active contexts as the estimators read them, between clampOrder()
  // and update(). words receives every active context's children in list
  // order; the view points into it.
  void fillView(ActiveView& view, std::vector<std::uint32_t>& words) const;

  // ActiveContexts[order] and its children, logically (children in list
  // order). Any entry, stale ones included.
  ContextSnapshot snapshot(std::uint32_t order) const;

 private:
  NodeRef createNode(NodeRef parent, std::uint8_t symbol, std::uint32_t position);
  NodeRef findOrCreateChild(NodeRef parent, std::uint8_t symbol, std::uint32_t nextPos);

  NodePool pool_;
  const std::uint8_t* data_ = nullptr;
  std::array<NodeRef, kActiveCapacity> active_{};
  std::uint32_t orderCount_ = 1;
  std::uint32_t maxOrder_ = 0;
  std::uint32_t nodeBudget_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_LINKED_CONTEXT_TREE_H_
