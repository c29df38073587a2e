// ReservedMemory on POSIX: an inaccessible anonymous mapping, opened up by
// mprotect as it is needed (what VirtualAlloc's reserve and commit do).
#include "model/reserved_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace kestrel::model {

namespace {
constexpr std::size_t kHugePage = 2 * kMemoryBlockBytes;
}  // namespace

ReservedMemory::~ReservedMemory() { release(); }

void ReservedMemory::release() {
  if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
  mapping_ = nullptr;
  mappingBytes_ = 0;
  base_ = nullptr;
  reserved_ = 0;
  committed_ = 0;
}

std::uint32_t ReservedMemory::reserve(std::uint32_t blocks) {
  release();
  for (std::uint32_t want = blocks; want != 0; want /= 2) {
    // An inaccessible range costs the system no memory; each block counts
    // once mprotect makes it writable, and that is where a refusal shows.
    // One huge page more lets the range start on a huge page's boundary.
    const std::size_t bytes = std::size_t{want} * kMemoryBlockBytes + kHugePage;
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      mapping_ = static_cast<std::byte*>(p);
      mappingBytes_ = bytes;
      const auto address = reinterpret_cast<std::uintptr_t>(p);
      base_ = mapping_ + ((kHugePage - address % kHugePage) % kHugePage);
      reserved_ = want;
      // Random reads over a large tree cost a page walk each with 4 KiB
      // pages; where the system allows, 2 MiB pages hold the whole of it.
      madvise(base_, std::size_t{want} * kMemoryBlockBytes, MADV_HUGEPAGE);
      return want;
    }
  }
  return 0;
}

bool ReservedMemory::commit(std::uint32_t blocks, std::uint32_t most) {
  if (most > reserved_) most = reserved_;
  if (blocks <= committed_) return true;
  if (blocks > most) return false;
  // Two blocks at a time where allowed, so that a huge page is writable
  // whole when it is first touched.
  std::uint32_t upTo = (blocks + 1) & ~1u;
  if (upTo > most) upTo = blocks;
  std::byte* from = base_ + std::size_t{committed_} * kMemoryBlockBytes;
  for (; upTo >= blocks; --upTo) {
    if (mprotect(from, std::size_t{upTo - committed_} * kMemoryBlockBytes,
                 PROT_READ | PROT_WRITE) == 0) {
      committed_ = upTo;
      return true;
    }
  }
  return false;
}

}  // namespace kestrel::model
