// ContextTree: the context tree the programs run, in compact records.
//
// Logically it is LinkedContextTree (the reference, 16-byte TreeNodes in
// lists), step for step: the same nodes as (parent, symbol) edges, the same
// count, childCount and winCount of every node with their wrap widths, the
// same lazy nodes and positions, the same head of every list, the same
// nodeCount after every step and so the same budget changeover. Only the
// storage differs:
//   Record: one per BUILT node (root included), 4 + 8 x capacity bytes,
//     [header: winCount bits 0-15, childCount bits 16-31]
//     [words x capacity: each child's word (child_word.h)]
//     [links x capacity: each child's record (2 x offset) or, for a lazy
//      child, its lazyRef (2 x position + 1)]
//     children unordered, except that slot 0 is the head (the child found or
//     created last). A node's count lives in its parent's word for it; root's
//     beside the tree. A lazy node is only its parent's entry.
//   Capacity classes 1, 2, 3, 4, 6, 8, ..., 192, 256 (growth at most 1.5x);
//     a record whose class is full moves to the next one, and its old place
//     goes on the free list of its class.
//   Overflow node: no storage; an entry that nothing ever writes.
//   An active context j >= 1 is its link and its parent's record: its count
//     and its link are slot 0 there, since the walk that found it made it
//     the head. So a record that moves while active, or a lazy one that is
//     built, finds the link to change in slot 0 of the parent's record.
// Memory, in 4-byte words from one reservation (offsets fit 31 bits):
//   Live records take at most 12 bytes per logical node: with N = nodeCount,
//   every node but overflow and root is one entry, and for c >= 1 children
//   the class holds at most 1.5c - 0.5 entries, so 4 + 8 x capacity <= 12c;
//   root's empty record (12 bytes) fits in the 32 bytes of overflow and root.
//   Free places are reused by their class first. When they grow so much that
//   the storage's end passes 16 bytes per logical node, compact() slides the
//   live records together at the start of the next byte, so the storage never
//   exceeds 16 x nodeCount by more than one byte's growth (at most
//   (maxOrder + 1) x 2,064 bytes). nodeCount x 16 therefore stays a true
//   bound of the tree's memory, as the "M" figure tells the user. (It also
//   compacts when a sixteenth of the block limit is free and one byte's
//   growth could pass the limit, so that a refusal means the records
//   themselves no longer fit.)
// Invariants between steps: activeLink_[0] is root; from the end of
// buildLazyChildren() until update() returns no context below orderCount is
// lazy; nodeCount <= nodeBudget + maxOrder + 1.
//
// Calling order: setLimits and init (setLimits first sizes the memory init
// reserves), resetActive, then per byte buildLazyChildren, clampOrder,
// fillView and the readers (prefetchChildren, and creditWin at most once),
// update. init again starts another run.
#ifndef KESTREL_MODEL_CONTEXT_TREE_H_
#define KESTREL_MODEL_CONTEXT_TREE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "model/active_view.h"
#include "model/reserved_memory.h"

namespace kestrel::model {

// The most 1 MiB blocks a tree takes: 4095 MiB of budget and the overshoot.
inline constexpr std::uint32_t kMaxTreeBlocks = 4096;

class ContextTree {
 public:
  // blockLimit: the most 1 MiB blocks the tree will ask the system for
  // (0..kMaxTreeBlocks); a small limit stands in for a system that refuses
  // memory.
  explicit ContextTree(std::uint32_t blockLimit = kMaxTreeBlocks) : blockLimit_(blockLimit) {}
  ContextTree(const ContextTree&) = delete;
  ContextTree& operator=(const ContextTree&) = delete;

  // Makes the tree new: the overflow node and root, nodeCount 2, and the
  // limits of setLimits() kept. A tree may be given init again for another
  // run; it keeps the memory it holds. dataBuffer must hold every byte before
  // the current one whenever buildLazyChildren runs. Returns false if not
  // even the first block could be had.
  bool init(const std::uint8_t* dataBuffer);

  // REQUIRES: maxOrder <= kMaxOrderLimit. nodeBudget is a number of nodes.
  // Called before init, it also sizes the address space init reserves.
  void setLimits(std::uint32_t maxOrder, std::uint32_t nodeBudget);
  // Takes effect at the next init.
  void setBlockLimit(std::uint32_t blockLimit) { blockLimit_ = blockLimit; }

  void resetActive();
  void buildLazyChildren();
  void clampOrder() {
    if (orderCount_ >= maxOrder_) orderCount_ = maxOrder_;
  }

  // The active contexts as the estimators read them, between clampOrder()
  // and update(); the words point into the records and stay valid until
  // update().
  void fillView(ActiveView& view) const;

  // buildLazyChildren, clampOrder and fillView in one pass over the active
  // contexts, and with a symbol (0..255; -1 for none) findChildren too: the
  // same state and view as the four calls.
  void prepareView(ActiveView& view, int symbol);

  // A hint, between clampOrder() and update(), in two steps that a caller
  // may keep apart to give the memory time: findChildren looks up the child
  // `symbol` in every active context (the children that would be the next
  // contexts), remembers where they are, so that an update() with that
  // symbol need not search again, and starts the fetch of their links;
  // fetchFoundChildren then reads those links and starts the fetch of the
  // children's records, which the next byte reads first thing.
  // prefetchChildren does both at once. None changes any logical state; any
  // symbol may be given, or none.
  void findChildren(std::uint8_t symbol);
  void fetchFoundChildren();
  void prefetchChildren(std::uint8_t symbol) {
    findChildren(symbol);
    fetchFoundChildren();
  }
  // Points the view at the children `symbol` in every active context (the
  // hint's, looked up now unless the hint was that symbol), for the order
  // credit. Valid until update().
  void matchChildren(std::uint8_t symbol, ActiveView& view) {
    if (!hinted_ || hintSymbol_ != symbol) findChildren(symbol);
    view.matchSymbol = symbol;
    view.matchSlot = hintSlot_.data();
  }

  // The order credit's one write: winCount of ActiveContexts[order] grows by
  // 1, modulo 65,536. REQUIRES: order < orderCount(), between clampOrder()
  // and update().
  void creditWin(std::uint32_t order) {
    std::uint32_t& header = words_[activeLink_[order] >> 1];
    header = (header & 0xFFFF0000u) | ((header + 1) & 0xFFFFu);
  }

  // byte: the byte just coded; nextPos: its position plus one.
  void update(std::uint8_t byte, std::uint32_t nextPos);

  // True once the system (or the block limit) has refused memory; the tree
  // is then unusable and the run must end after this byte.
  bool outOfMemory() const { return outOfMemory_; }

  std::uint32_t orderCount() const { return orderCount_; }
  std::uint32_t maxOrder() const { return maxOrder_; }
  std::uint32_t nodeBudget() const { return nodeBudget_; }
  std::uint32_t nodeCount() const { return nodeCount_; }

  // The tree's nodes by depth (root 0, its children 1, ...): nodes[d] all
  // of them, lazy ones included and the overflow node not; built[d] those
  // with a record. Both vectors keep their size; depths from size() - 1 on
  // are added into the last entry. Walks the whole tree: for tools that
  // judge how a tree grows, not for the per-byte steps.
  void nodesByDepth(std::vector<std::uint64_t>& nodes, std::vector<std::uint64_t>& built) const;

 private:
  // What the tests and benchmarks read and set in the records; no program
  // uses it.
  friend class ContextTreeProbe;

  // One active context's part of buildLazyChildren, fillView and
  // findChildren.
  bool buildLazy(std::uint32_t j);
  void fillStats(std::uint32_t j, ContextStats& stats) const;
  void findChild(std::uint32_t j, std::uint8_t symbol);

  bool allocate(std::uint32_t sizeClass, std::uint32_t& offset);
  void release(std::uint32_t offset, std::uint32_t sizeClass);
  bool grow(std::uint32_t order, std::uint32_t& record);
  void maybeCompact();
  // Slides the live records together, dropping the free places, when
  // maybeCompact() finds them grown large. REQUIRES: at the start of a byte
  // (before buildLazyChildren), or before the first byte.
  void compact();

  ReservedMemory memory_;
  std::uint32_t* words_ = nullptr;  // the reservation, in 4-byte words
  std::uint32_t frontier_ = 0;      // words in use, free places included
  std::uint32_t freeWords_ = 0;     // words in free places
  std::uint32_t limitWords_ = 0;    // the most words the block limit allows
  std::array<std::uint32_t, 16> freeHead_{};
  std::uint32_t blockLimit_;
  std::uint32_t growthReserveWords_ = 0;  // the most one byte can add

  const std::uint8_t* data_ = nullptr;
  std::uint32_t rootLink_ = 0;
  std::uint32_t rootCount_ = 1;  // 24 bits
  // Root's children's counts by symbol, 0 for none: root's words laid out
  // for the estimator's vector passes.
  alignas(32) std::array<std::uint32_t, 256> rootChildCounts_{};
  // Links of ActiveContexts[j] and of their parents' records (2 x offset).
  std::array<std::uint32_t, kActiveCapacity> activeLink_{};
  std::array<std::uint32_t, kActiveCapacity> parentLink_{};
  std::uint32_t orderCount_ = 1;
  std::uint32_t maxOrder_ = 0;
  std::uint32_t nodeBudget_ = 0;
  std::uint32_t nodeCount_ = 0;
  bool limitsSet_ = false;
  bool outOfMemory_ = false;

  // What prefetchChildren found: per order, the child's slot or kNoSlot.
  bool hinted_ = false;
  std::uint8_t hintSymbol_ = 0;
  std::array<std::uint16_t, kActiveCapacity> hintSlot_{};
};

// The nodeCount a tree of maxOrder `order` would have over the same bytes,
// from a census of a deeper tree that no budget bound: every node down to
// depth `order`, one child of each built node at that depth (the lazy build
// of an active context that no update deepens; root is never lazy), and
// overflow.
// REQUIRES: order + 1 < nodes.size() == built.size().
inline std::uint64_t nodeCountAtOrder(const std::vector<std::uint64_t>& nodes,
                                      const std::vector<std::uint64_t>& built,
                                      std::uint32_t order) {
  std::uint64_t count = 1 + (order > 0 ? built[order] : 0);
  for (std::uint32_t d = 0; d <= order; ++d) count += nodes[d];
  return count;
}

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_CONTEXT_TREE_H_
