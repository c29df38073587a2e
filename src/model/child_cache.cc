// ChildCache: the tables' memory.
#include "model/child_cache.h"

#include <cstring>

namespace kestrel::model {

bool ChildCache::init() {
  std::size_t pairs = 0;
  for (std::uint32_t c = 0; c < kClasses; ++c) {
    offset_[c] = pairs;
    pairs += std::size_t{1} << (kSlotBits[c] + c + 3);
  }
  // Zeroed pages from the system: the tables cost only what the copies use.
  memory_ = std::calloc(pairs * sizeof(Pair) + 64, 1);
  if (memory_ == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(memory_);
  base_ = reinterpret_cast<Pair*>((address + 63) & ~std::uintptr_t{63});  // an entry per line
  pairs_ = pairs;
  return true;
}

void ChildCache::clear() {
  if (base_ != nullptr) std::memset(base_, 0, pairs_ * sizeof(Pair));
}

}  // namespace kestrel::model
