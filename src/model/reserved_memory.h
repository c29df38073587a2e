// ReservedMemory: one range of address space, made usable from its start in
// 1 MiB steps (the 1 MiB blocks the tree asks the system for one at a time).
//
// The range is reserved once, without memory behind it, so that a 32-bit
// offset names any place in it and nothing in it ever moves; commit() then
// asks the system for the memory of the next blocks. Blocks are returned only
// when the object is destroyed or the range reserved again. Committed memory
// reads as zero the first time.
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

  // Gives back the reserved range beyond `blocks` (never the committed part).
  void shrinkReservation(std::uint32_t blocks);

  // Makes the first `blocks` blocks usable. Returns false, changing nothing,
  // when they lie beyond the reservation or the system refuses the memory.
  bool commit(std::uint32_t blocks);

  std::byte* base() const { return base_; }
  std::uint32_t reservedBlocks() const { return reserved_; }
  std::uint32_t committedBlocks() const { return committed_; }

 private:
  void release();

  std::byte* base_ = nullptr;
  std::uint32_t reserved_ = 0;
  std::uint32_t committed_ = 0;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_RESERVED_MEMORY_H_
