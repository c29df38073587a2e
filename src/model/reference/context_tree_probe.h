// ContextTreeProbe: what the tests and benchmarks read and set in a
// ContextTree beyond what the programs use: the logical state of an active
// context (the snapshot both trees report), a child's count set by hand,
// the storage's figures and soundness, and the compaction at a chosen byte.
// A friend of the tree; nothing on the coding path calls it.
#ifndef KESTREL_MODEL_REFERENCE_CONTEXT_TREE_PROBE_H_
#define KESTREL_MODEL_REFERENCE_CONTEXT_TREE_PROBE_H_

#include <cstddef>
#include <cstdint>

#include "model/context_tree.h"
#include "model/reference/tree_snapshot.h"
#include "model/reserved_memory.h"

namespace kestrel::model {

class ContextTreeProbe {
 public:
  ContextTreeProbe() = delete;

  // ActiveContexts[order] and its children, logically. REQUIRES: order <
  // orderCount(); or, right after update(), order up to the walk's depth (the
  // entries it wrote, the overflow node among them).
  static ContextSnapshot snapshot(const ContextTree& tree, std::uint32_t order);

  // The count of the child `symbol` of ActiveContexts[order] becomes `count`
  // (24 bits). REQUIRES: such a child; order < orderCount().
  static void setChildCount(ContextTree& tree, std::uint32_t order, std::uint8_t symbol,
                            std::uint32_t count);

  // True when the storage is sound: every record and free place in order up
  // to the end, the free places adding up, every record reached from root
  // exactly once.
  static bool storageIsSound(const ContextTree& tree);

  // The compaction the tree makes itself when its free places grow large,
  // here at a byte of the caller's choosing. REQUIRES: at the start of a
  // byte (before buildLazyChildren), or before the first byte.
  static void compact(ContextTree& tree) { tree.compact(); }

  // Storage, in bytes: up to the end of the last record, the free places
  // below it, and the memory obtained from the system.
  static std::size_t storageBytes(const ContextTree& tree) {
    return std::size_t{tree.frontier_} * 4;
  }
  static std::size_t freeBytes(const ContextTree& tree) { return std::size_t{tree.freeWords_} * 4; }
  static std::size_t committedBytes(const ContextTree& tree) {
    return std::size_t{tree.memory_.committedBlocks()} * kMemoryBlockBytes;
  }
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_CONTEXT_TREE_PROBE_H_
