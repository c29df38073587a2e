// TreeNode: the 16-byte record of the context tree, and NodeRef.
#ifndef KESTREL_MODEL_REFERENCE_TREE_NODE_H_
#define KESTREL_MODEL_REFERENCE_TREE_NODE_H_

#include <cstdint>

#include "model/child_word.h"

namespace kestrel::model {

// Number of a TreeNode in allocation order. 0 in a reference field means
// none: record 0 is the overflow node, which is never linked.
using NodeRef = std::uint32_t;

// Field packing (16 bytes, no padding):
//   word        the child word: symbol in bits 0-7, count in bits 8-31
//               (wraps modulo 2^24), laid out by child_word.h
//   childCount  length of the children list, at most 256
//   winCount    times this context was credited, wraps modulo 65,536
//   children    bit 0 set: lazyRef, 2 x position + 1 of the byte that followed
//               this context's first occurrence; bit 0 clear: 2 x NodeRef of
//               the first child, 0 for none (only root, before its first child)
//   next        NodeRef of the next sibling, 0 ends the list
struct TreeNode {
  std::uint32_t word;
  std::uint16_t childCount;
  std::uint16_t winCount;
  std::uint32_t children;
  std::uint32_t next;

  std::uint8_t symbol() const { return symbolOf(word); }
  std::uint32_t count() const { return countOf(word); }
  void incrementCount() { word += kCountOne; }
  void setCount(std::uint32_t count) { word = withCount(word, count); }

  bool isLazy() const { return (children & 1u) != 0; }
  std::uint32_t lazyPosition() const { return children >> 1; }
  NodeRef firstChild() const { return children >> 1; }
};

static_assert(sizeof(TreeNode) == 16, "the file format's memory figures assume 16-byte nodes");

constexpr std::uint32_t lazyRef(std::uint32_t position) { return 2 * position + 1; }
constexpr std::uint32_t childRef(NodeRef ref) { return 2 * ref; }

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_TREE_NODE_H_
