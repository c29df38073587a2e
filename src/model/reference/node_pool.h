// NodePool: bump allocator of TreeNode records in 1 MiB blocks.
//
// Design: records are handed out in allocation order; record r lives in block
// r / NODES_PER_BLOCK at slot r % NODES_PER_BLOCK, so a NodeRef is simply the
// number of records handed out before it. Blocks are obtained one at a time
// when the newest is full, are never moved (references to records stay valid)
// and are released only when the pool is destroyed; single records are never
// freed. The pool knows nothing of the budget or of the records' contents.
// When the system refuses a block, allocate() returns kNoRecord and the pool
// stays as it was: the caller ends the run.
#ifndef KESTREL_MODEL_REFERENCE_NODE_POOL_H_
#define KESTREL_MODEL_REFERENCE_NODE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/reference/tree_node.h"

namespace kestrel::model {

inline constexpr std::uint32_t NODES_PER_BLOCK = 65536;
inline constexpr std::size_t kBlockBytes = NODES_PER_BLOCK * sizeof(TreeNode);
// 4095 MiB of budget plus the tree's overshoot of at most 1,025 records.
inline constexpr std::uint32_t kMaxBlocks = 4096;
inline constexpr NodeRef kNoRecord = 0xFFFFFFFFu;

class NodePool {
 public:
  // blockLimit: the most blocks this pool will ask for (1..kMaxBlocks); a
  // smaller limit stands in for a system that refuses memory.
  explicit NodePool(std::uint32_t blockLimit = kMaxBlocks);
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // Hands out the next record, uninitialised, and returns its NodeRef (the
  // old nodeCount). Returns kNoRecord if a new block was needed and could not
  // be obtained; nothing changes then.
  NodeRef allocate() {
    // The newest block is full exactly when every block's records are out.
    if ((nodeCount_ >> 16) == blocks_.size() && !obtainBlock()) return kNoRecord;
    return nodeCount_++;
  }

  // REQUIRES: ref < nodeCount().
  TreeNode& at(NodeRef ref) { return blocks_[ref >> 16][ref & 0xFFFFu]; }
  const TreeNode& at(NodeRef ref) const { return blocks_[ref >> 16][ref & 0xFFFFu]; }

  std::uint32_t nodeCount() const { return nodeCount_; }
  std::size_t blockCount() const { return blocks_.size(); }

 private:
  bool obtainBlock();

  std::vector<TreeNode*> blocks_;  // blockTable
  std::uint32_t nodeCount_ = 0;
  std::uint32_t blockLimit_;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_NODE_POOL_H_
