// What makes the carry and budget files worth keeping, checked on their
// sources: by the test, and by the program that made them while searching.
#ifndef KESTREL_TESTS_GOLDEN_GOLDEN_PROPERTIES_H_
#define KESTREL_TESTS_GOLDEN_GOLDEN_PROPERTIES_H_

#include <cstdint>
#include <vector>

#include "coder/range_encoder.h"
#include "format/coding_sequence.h"
#include "format/header.h"
#include "model/byte_model.h"
#include "model/context_tree.h"
#include "model/reference/context_tree_probe.h"

namespace kestrel::golden {

// Encodes as the codec does, header included, and returns how many times
// the carry guard fired. REQUIRES: the variant's mode is set.
template <class Variant>
std::uint32_t encodeCountingGuards(const std::vector<std::uint8_t>& input,
                                   format::CompressedHeader header,
                                   std::vector<std::uint8_t>& out) {
  header.originalLength = static_cast<std::uint32_t>(input.size());
  out.assign(format::kHeaderSize, 0);
  format::writeHeader(header, out.data());
  model::ByteModel<Variant> model;
  if (!model.setUp(input.data(), header.maxOrder, format::nodeBudgetFor(header.dictionarySize)))
    return 0;
  coder::RangeEncoder encoder(out);
  encoder.start();
  for (std::uint32_t i = 0; i < input.size(); ++i) format::encodeByte(model, encoder, input[i], i);
  encoder.flush();
  return encoder.guardCount();
}

// True when the first update to reach the node budget starts below it and
// leaves the overflow node at one of its levels: the deeper levels got new
// nodes, a shallower one could not.
inline bool budgetRunsOutMidWalk(const std::vector<std::uint8_t>& input, std::uint32_t maxOrder,
                                 std::uint32_t dictionarySize) {
  model::ContextTree tree;
  tree.setLimits(maxOrder, format::nodeBudgetFor(dictionarySize));
  if (!tree.init(input.data())) return false;
  tree.resetActive();
  for (std::uint32_t i = 0; i < input.size(); ++i) {
    tree.buildLazyChildren();
    tree.clampOrder();
    const std::uint32_t depth = tree.orderCount();
    if (tree.nodeCount() >= tree.nodeBudget()) return false;  // reached outside a walk
    tree.update(input[i], i + 1);
    if (tree.nodeCount() < tree.nodeBudget()) continue;
    for (std::uint32_t level = 1; level <= depth; ++level) {
      if (model::ContextTreeProbe::snapshot(tree, level).overflow) return true;
    }
    return false;
  }
  return false;
}

}  // namespace kestrel::golden

#endif  // KESTREL_TESTS_GOLDEN_GOLDEN_PROPERTIES_H_
