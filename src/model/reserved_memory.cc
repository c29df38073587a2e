// ReservedMemory on POSIX: an inaccessible anonymous mapping, opened up by
// mprotect a block at a time (what VirtualAlloc's reserve and commit do).
#include "model/reserved_memory.h"

#include <sys/mman.h>

namespace kestrel::model {

ReservedMemory::~ReservedMemory() { release(); }

void ReservedMemory::release() {
  if (base_ != nullptr) munmap(base_, std::size_t{reserved_} * kMemoryBlockBytes);
  base_ = nullptr;
  reserved_ = 0;
  committed_ = 0;
}

std::uint32_t ReservedMemory::reserve(std::uint32_t blocks) {
  release();
  for (std::uint32_t want = blocks; want != 0; want /= 2) {
    // An inaccessible range costs the system no memory; each block counts
    // once mprotect makes it writable, and that is where a refusal shows.
    void* p = mmap(nullptr, std::size_t{want} * kMemoryBlockBytes, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      base_ = static_cast<std::byte*>(p);
      reserved_ = want;
      return want;
    }
  }
  return 0;
}

void ReservedMemory::shrinkReservation(std::uint32_t blocks) {
  if (blocks < committed_) blocks = committed_;
  if (blocks >= reserved_) return;
  munmap(base_ + std::size_t{blocks} * kMemoryBlockBytes,
         std::size_t{reserved_ - blocks} * kMemoryBlockBytes);
  reserved_ = blocks;
  if (reserved_ == 0) base_ = nullptr;
}

bool ReservedMemory::commit(std::uint32_t blocks) {
  if (blocks <= committed_) return true;
  if (blocks > reserved_) return false;
  std::byte* from = base_ + std::size_t{committed_} * kMemoryBlockBytes;
  if (mprotect(from, std::size_t{blocks - committed_} * kMemoryBlockBytes,
               PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  committed_ = blocks;
  return true;
}

}  // namespace kestrel::model
