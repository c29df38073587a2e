// ContextTree: forward trie of every context seen, with lazy children and a
// node budget.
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
#ifndef KESTREL_MODEL_CONTEXT_TREE_H_
#define KESTREL_MODEL_CONTEXT_TREE_H_

#include <array>
#include <cstdint>
#include <memory>

#include "model/child_cache.h"
#include "model/node_pool.h"
#include "model/tree_node.h"

namespace kestrel::model {

inline constexpr std::uint32_t kMaxOrderLimit = 1024;
inline constexpr std::uint32_t kActiveCapacity = kMaxOrderLimit + 1;

class ContextTree {
 public:
  static constexpr NodeRef kOverflowNode = 0;
  static constexpr NodeRef kRoot = 1;

  explicit ContextTree(std::uint32_t blockLimit = kMaxBlocks) : pool_(blockLimit) {}
  ContextTree(const ContextTree&) = delete;
  ContextTree& operator=(const ContextTree&) = delete;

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
  // Only the order credit writes a node outside this class (winCount). Code
  // that edits anything else (tests building a chosen state) must call
  // rebuildChildRows() afterwards.
  TreeNode& mutableNode(NodeRef ref) { return pool_.at(ref); }
  // Derives the rows and copies below from the lists again.
  void rebuildChildRows();

  // The children of root, of each order-1 context and of the busiest order-2
  // contexts by symbol. Their lists are the longest by far, and a walk pays
  // one dependent load per child; readers that don't need the list order
  // look them up here instead.
  struct ChildRow {
    std::array<std::uint64_t, 4> present;  // bit s: a child with symbol s exists
    std::array<std::uint32_t, 256> word;   // that child's word (symbol and count), kept equal
    std::array<NodeRef, 256> child;        // that child, valid where present
  };
  // The row of ActiveContexts[j] if it has one (j = 0 and 1 always, j = 2
  // for some contexts), else null.
  const ChildRow* childRow(std::uint32_t j) const {
    if (j == 0) return &rows_[kRootRow];
    if (j == 1) return rowOf(active_[1]);
    return j == 2 ? secondOrderRow(active_[2]) : nullptr;
  }
  // A copy of ActiveContexts[j]'s list, its childCount children in list
  // order, if the cache held one when buildLazyChildren() ran, else null.
  // Valid until update().
  const ChildCache::Pair* childCopy(std::uint32_t j) const { return activeCopies_[j]; }
  // For tests: every copy in the cache equals its list.
  bool copiesMatchLists() const;
  // For tests: a tree that walks every list, the reference for one that
  // keeps copies. Call before the first update().
  void withoutCopies() {
    copies_.turnOff();
    activeCopies_.fill(nullptr);
  }

 private:
  NodeRef createNode(NodeRef parent, std::uint8_t symbol, std::uint32_t position);

  void noteChild(NodeRef parent, std::uint8_t symbol, NodeRef child);
  // The row of root or of an order-1 context, else null.
  ChildRow* rowOf(NodeRef ref) const {
    if (ref == kRoot) return &rows_[kRootRow];
    const std::uint8_t symbol = pool_.at(ref).symbol();
    return rows_[kRootRow].child[symbol] == ref && ref != kOverflowNode ? &rows_[symbol] : nullptr;
  }
  // ref is the order-2 context of the two bytes before the current one (the
  // node its bytes spell, not the overflow node): the key of its row.
  bool isSecondOrderContext(NodeRef ref) const {
    const ChildRow& parent = rows_[(history_ >> 8) & 0xFF];
    const std::uint32_t last = history_ & 0xFF;
    return ref != kOverflowNode && ((parent.present[last >> 6] >> (last & 63)) & 1) != 0 &&
           parent.child[last] == ref;
  }
  ChildRow* secondOrderRow(NodeRef ref) const {
    if (!isSecondOrderContext(ref)) return nullptr;
    const std::uint32_t slot = secondOrderSlots_[history_ & 0xFFFF];
    return slot == 0 ? nullptr : secondOrderRowAt(slot - 1);
  }
  ChildRow* secondOrderRowAt(std::uint32_t index) const {
    return &secondOrderChunks_[index / kRowsPerChunk][index % kRowsPerChunk];
  }
  void keepSecondOrderRow(NodeRef context, NodeRef child);
  NodeRef findOrCreateChild(NodeRef parent, ChildRow* row, std::uint8_t symbol,
                            std::uint32_t nextPos, bool copy);
  NodeRef findOrCreateInCopy(NodeRef parent, ChildCache::Pair* pairs, ChildRow* row,
                             std::uint8_t symbol, std::uint32_t nextPos);
  void copyList(NodeRef parent);

  static constexpr std::uint32_t kRootRow = 256;
  // An order-2 context gets a row from this many children on, while rows
  // last: memory for them stays near 1 MB. More rows bought nothing once the
  // deeper lists had copies, and the memory bound leaves no room for both.
  static constexpr std::uint32_t kSecondOrderRowFrom = 8;
  static constexpr std::uint32_t kSecondOrderRows = 512;
  static constexpr std::uint32_t kRowsPerChunk = 64;
  NodePool pool_;
  ChildCache copies_;
  std::unique_ptr<ChildRow[]> rows_;  // [symbol]: order-1 contexts; [kRootRow]: root
  std::unique_ptr<std::uint32_t[]> secondOrderSlots_;  // [two bytes]: row + 1, or 0
  // Obtained a chunk at a time as rows are handed out; a chunk the system
  // refuses only means no more rows (they are a shortcut, not state).
  std::array<std::unique_ptr<ChildRow[]>, kSecondOrderRows / kRowsPerChunk> secondOrderChunks_;
  std::uint32_t secondOrderRowsUsed_ = 0;
  std::uint32_t history_ = 0;  // the last two bytes of update(), the latest lowest
  const std::uint8_t* data_ = nullptr;
  std::array<NodeRef, kActiveCapacity> active_{};
  std::array<const ChildCache::Pair*, kActiveCapacity> activeCopies_{};  // see childCopy()
  std::uint32_t copiesFound_ = 0;  // lookups since update(): 0 leaves activeCopies_ all null
  std::uint32_t orderCount_ = 1;
  std::uint32_t maxOrder_ = 0;
  std::uint32_t nodeBudget_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_CONTEXT_TREE_H_
