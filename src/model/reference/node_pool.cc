// NodePool: obtaining and releasing the 1 MiB blocks.
#include "model/reference/node_pool.h"

#include <new>

namespace kestrel::model {

namespace {
// Cache-line alignment keeps a record within one line.
constexpr std::align_val_t kBlockAlignment{64};
}  // namespace

NodePool::NodePool(std::uint32_t blockLimit) : blockLimit_(blockLimit) {
  blocks_.reserve(blockLimit_ < kMaxBlocks ? blockLimit_ : kMaxBlocks);
}

NodePool::~NodePool() {
  for (TreeNode* block : blocks_) ::operator delete(block, kBlockAlignment);
}

bool NodePool::obtainBlock() {
  if (blocks_.size() >= blockLimit_ || blocks_.size() >= kMaxBlocks) return false;
  void* memory = ::operator new(kBlockBytes, kBlockAlignment, std::nothrow);
  if (memory == nullptr) return false;
  blocks_.push_back(static_cast<TreeNode*>(memory));
  return true;
}

}  // namespace kestrel::model
