// ReservedMemory: one range of address space, made usable from its start in
// 1 MiB blocks as the tree asks for them.
//
// The range is reserved once, without memory behind it, so that a 32-bit
// offset names any place in it and nothing in it ever moves; commit() then
// asks the system for the memory of the next blocks (two at a time where
// the range allows: the range starts on a 2 MiB boundary and asks for 2 MiB
// pages, which spare the tree's scattered reads most page walks). Blocks are
// returned only when the object is destroyed or the range reserved again.
// Committed memory reads as zero the first time.
#ifndef KESTREL_MODEL_RESERVED_MEMORY_H_
#define KESTREL_MODEL_RESERVED_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace kestrel::model {

inline constexpr std::size_t kMemoryBlockBytes = std::size_t{1} << 20;

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ~ReservedMemory();
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;

  // Drops what is held and reserves up to `blocks` blocks of address space;
  // where the system gives less (an address-space limit), halves the request
  // down to one block. Returns the blocks reserved, 0 when not even one could
  // be had (or blocks is 0).
  std::uint32_t reserve(std::uint32_t blocks);

  // Makes (at least) the first `blocks` blocks usable, never more than
  // `most` or the reservation. Returns false, changing nothing, when they lie
  // beyond those or the system refuses the memory.
  bool commit(std::uint32_t blocks, std::uint32_t most);

  std::byte* base() const { return base_; }
  std::uint32_t reservedBlocks() const { return reserved_; }
  std::uint32_t committedBlocks() const { return committed_; }

 private:
  void release();

  std::byte* mapping_ = nullptr;  // what mmap gave, a little more than the range
  std::size_t mappingBytes_ = 0;
  std::byte* base_ = nullptr;
  std::uint32_t reserved_ = 0;
  std::uint32_t committed_ = 0;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_RESERVED_MEMORY_H_
