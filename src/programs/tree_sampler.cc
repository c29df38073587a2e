// TreeSampler: the tree's steps as the codec takes them, without the model.
#include "programs/tree_sampler.h"

#include <algorithm>

namespace kestrel::programs {

// Runs a context tree over the input byte by byte and codes nothing. start() must come first, and
// advanceTo() picks up where the last call ended, so calls with rising positions make one run.
bool TreeSampler::start(const std::uint8_t* input, std::uint32_t length, std::uint32_t maxOrder,
                        std::uint32_t nodeBudget) {
  input_ = input;
  length_ = length;
  pos_ = 0;
  tree_.setLimits(maxOrder, nodeBudget);
  if (!tree_.init(input)) return false;
  tree_.resetActive();
  return true;
}

std::uint32_t TreeSampler::advanceTo(std::uint32_t pos) {
  pos = std::min(pos, length_);
  while (pos_ < pos && !stopped()) {
    tree_.buildLazyChildren();
    tree_.clampOrder();
    tree_.update(input_[pos_], pos_ + 1);
    ++pos_;
  }
  return pos_;
}

std::vector<std::uint64_t> TreeSampler::nodeCountsByOrder() const {
  const std::uint32_t maxOrder = tree_.maxOrder();
  std::vector<std::uint64_t> nodes(maxOrder + 2), built(maxOrder + 2);
  tree_.nodesByDepth(nodes, built);
  std::vector<std::uint64_t> counts(maxOrder + 1);
  for (std::uint32_t k = 0; k <= maxOrder; ++k)
    counts[k] = model::nodeCountAtOrder(nodes, built, k);
  // The deepest order takes the tree's own total, so this entry holds even after the tree has
  // stopped.
  counts[maxOrder] = tree_.nodeCount();
  return counts;
}

}  // namespace kestrel::programs
