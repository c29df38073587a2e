// Tree snapshot: the logical state of one active context and its children,
// as both context trees report it, whatever their storage (the compact one
// through ContextTreeProbe).
//
// The tests compare the two trees through it; nothing on the coding path
// reads it.
#ifndef KESTREL_MODEL_REFERENCE_TREE_SNAPSHOT_H_
#define KESTREL_MODEL_REFERENCE_TREE_SNAPSHOT_H_

#include <cstdint>
#include <vector>

namespace kestrel::model {

struct ChildSnapshot {
  std::uint8_t symbol;
  std::uint32_t count;         // 24 bits
  bool lazy;                   // its first child not built yet
  std::uint32_t lazyPosition;  // when lazy: the position its first child comes from
};

struct ContextSnapshot {
  bool overflow;        // the overflow node (count 1, lazy at 0, never changed)
  std::uint8_t symbol;  // the byte it appends to its parent's context; 0 for root
  std::uint32_t count;  // 24 bits
  std::uint16_t childCount;
  std::uint16_t winCount;
  bool lazy;
  std::uint32_t lazyPosition;           // when lazy
  bool hasHead;                         // a child list with at least one child
  std::uint8_t headSymbol;              // when hasHead: the child found or created last
  std::vector<ChildSnapshot> children;  // in no particular order
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_REFERENCE_TREE_SNAPSHOT_H_
