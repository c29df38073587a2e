// TreeSampler: the context tree alone over the start of an input, to see how
// it grows before choosing settings. A tree of a deep order stands in for
// every lower one (ContextTree::nodesByDepth) as long as its budget is not
// reached, so one run tells the node count of each order.
#ifndef KESTREL_PROGRAMS_TREE_SAMPLER_H_
#define KESTREL_PROGRAMS_TREE_SAMPLER_H_

#include <cstdint>
#include <vector>

#include "model/context_tree.h"

namespace kestrel::programs {

class TreeSampler {
 public:
  // input: the whole input, which the tree reads its lazy children from.
  // Returns false when the tree can't have its first memory.
  bool start(const std::uint8_t* input, std::uint32_t length, std::uint32_t maxOrder,
             std::uint32_t nodeBudget);

  // Steps the tree up to byte `pos` (at most the input's length), or until
  // it reaches its budget or runs out of memory; returns the bytes done.
  std::uint32_t advanceTo(std::uint32_t pos);

  // Whether the budget was reached or memory refused: the census then no
  // longer stands for the lower orders, and advanceTo() does nothing more.
  bool stopped() const { return tree_.outOfMemory() || tree_.nodeCount() >= tree_.nodeBudget(); }
  std::uint32_t bytesDone() const { return pos_; }
  std::uint32_t nodeCount() const { return tree_.nodeCount(); }

  // The node counts a tree of each order from 0 to the sampler's would have
  // after the bytes done, from a census taken now. REQUIRES: !stopped(), or
  // only the sampler's own order is read.
  std::vector<std::uint64_t> nodeCountsByOrder() const;

 private:
  model::ContextTree tree_;
  const std::uint8_t* input_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t pos_ = 0;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_TREE_SAMPLER_H_
