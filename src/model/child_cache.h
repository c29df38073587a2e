// ChildCache: copies of children lists, kept in step with the lists.
//
// A list is a chain of nodes scattered over the pool, and walking it pays one
// dependent load per child, mostly a cache miss beyond the first orders. A
// copy holds the same children (word and ref) in list order in one to a few
// adjacent cache lines, and since every active context is known before its
// list is read, the copies of all of them can be fetched at once.
// Design: one direct-mapped table per size class (2-7 children, 8-15, ...,
// 128-255); a context's class follows from its childCount, which only grows,
// so a copy moves up a class when its list outgrows it. Slot 0 of an entry
// holds the context's ref (0: empty, since the overflow node never has
// children), then come the pairs. A copy is only a shortcut: whoever changes a
// list changes its copy too (ContextTree::update), an entry may be replaced
// at any time, and if the memory can't be had the cache is simply off.
#ifndef KESTREL_MODEL_CHILD_CACHE_H_
#define KESTREL_MODEL_CHILD_CACHE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/tree_node.h"

namespace kestrel::model {

class ChildCache {
 public:
  struct Pair {
    std::uint32_t word;  // the child's word (symbol and count)
    NodeRef ref;         // the child
  };
  static constexpr std::uint32_t kClasses = 6;
  static constexpr std::uint32_t kMostChildren = 255;

  ChildCache() = default;
  ChildCache(const ChildCache&) = delete;
  ChildCache& operator=(const ChildCache&) = delete;
  ~ChildCache() { std::free(memory_); }

  // Returns false (and the cache stays off) if the system refuses the memory.
  bool init();
  bool enabled() const { return base_ != nullptr; }
  // Frees the tables: from then on every list is walked.
  void turnOff() {
    std::free(memory_);
    memory_ = nullptr;
    base_ = nullptr;
  }
  void clear();

  static bool copyable(std::uint32_t childCount) {
    return childCount >= 2 && childCount <= kMostChildren;
  }

  // The copy of context's list of childCount children, or null.
  // REQUIRES: enabled().
  const Pair* find(NodeRef context, std::uint32_t childCount) const {
    if (!copyable(childCount)) return nullptr;
    const Pair* entry = slot(context, childCount);
    return entry->ref == context ? entry + 1 : nullptr;
  }
  Pair* find(NodeRef context, std::uint32_t childCount) {
    return const_cast<Pair*>(static_cast<const ChildCache*>(this)->find(context, childCount));
  }
  // The entry (tag and room for the pairs) that context's copy occupies or
  // would occupy. REQUIRES: enabled(), copyable(childCount).
  Pair* slot(NodeRef context, std::uint32_t childCount) const {
    const std::uint32_t c = classOf(childCount);
    const std::uint32_t index = (context * 0x9E3779B1u) >> (32 - kSlotBits[c]);
    return base_ + offset_[c] + (static_cast<std::size_t>(index) << (c + 3));
  }
  // Calls visit(context, entry's pairs, class's least and most children)
  // for every entry in use.
  template <class Visit>
  void forEachEntry(Visit visit) const {
    if (!enabled()) return;
    for (std::uint32_t c = 0; c < kClasses; ++c) {
      const std::uint32_t least = c == 0 ? 2 : 1u << (c + 2);
      const std::uint32_t most = (1u << (c + 3)) - 1;
      for (std::size_t index = 0; index < (std::size_t{1} << kSlotBits[c]); ++index) {
        const Pair* entry = base_ + offset_[c] + (index << (c + 3));
        if (entry->ref != 0) visit(entry->ref, entry + 1, least, most);
      }
    }
  }
  void prefetch(NodeRef context, std::uint32_t childCount) const {
    if (!enabled() || !copyable(childCount)) return;
    const char* line = reinterpret_cast<const char*>(slot(context, childCount));
    const std::uint32_t bytes = (childCount + 1) * sizeof(Pair);
    for (std::uint32_t at = 0; at < bytes; at += 64) __builtin_prefetch(line + at);
  }

 private:
  // 2-7 children: class 0; then one class per power of two.
  static std::uint32_t classOf(std::uint32_t childCount) {
    const auto width = static_cast<std::uint32_t>(std::bit_width(childCount));
    return width > 3 ? width - 3 : 0;
  }
  // Slots per class, as powers of two: about 1 MiB per class, more for the
  // small lists, which are by far the most numerous.
  static constexpr std::uint32_t kSlotBits[kClasses] = {16, 13, 12, 11, 10, 9};

  void* memory_ = nullptr;
  Pair* base_ = nullptr;
  std::size_t offset_[kClasses] = {};  // in pairs
  std::size_t pairs_ = 0;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_CHILD_CACHE_H_
