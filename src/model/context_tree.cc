// ContextTree: records and their classes, the update walk, the compaction.
#include "model/context_tree.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "model/tree_records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::model {

namespace {

using tree_records::capacityFor;
using tree_records::childCountOf;
using tree_records::isLazy;
using tree_records::kCapacity;
using tree_records::kClassCount;
using tree_records::kClassOf;
using tree_records::kFreeMark;
using tree_records::kNoFree;
using tree_records::kOverflowLink;
using tree_records::kThreadMark;
using tree_records::lazyLink;
using tree_records::recordLink;
using tree_records::sizeOfClass;

constexpr std::uint32_t kWordsPerBlock = kMemoryBlockBytes / 4;
// Readers load whole vectors and may read this far past the last record.
constexpr std::uint32_t kReadSlackWords = 16;
// The most bytes one byte's steps can add: per level a built record and a
// move into the largest class.
constexpr std::uint32_t kGrowthPerLevelBytes = 4 * (sizeOfClass(0) + sizeOfClass(kClassCount - 1));

// Slot of the child `symbol` among the first `count` words, or kNoSlot.
// Reads whole vectors past `count`, never past the record's links (a record
// of capacity c has c links after its words) or the slack after the last.
inline std::uint16_t slotOfSymbol(const std::uint32_t* words, std::uint32_t count,
                                  std::uint8_t symbol) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(static_cast<int>(kSymbolMask));
  std::uint32_t i = 0;
  if (count > 8) {
    // Sixteen symbols a step, packed to bytes: only records of 12 or more
    // slots get here, and 16 words from a slot below count stay in them.
    const __m128i key = _mm_set1_epi8(static_cast<char>(symbol));
    for (; i < count; i += 16) {
      const auto* v = reinterpret_cast<const __m128i*>(words + i);
      const __m128i a = _mm_and_si128(_mm_loadu_si128(v), low);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(v + 1), low);
      const __m128i c = _mm_and_si128(_mm_loadu_si128(v + 2), low);
      const __m128i d = _mm_and_si128(_mm_loadu_si128(v + 3), low);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
      const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, key));
      if (hits != 0) {
        const std::uint32_t t =
            i + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        return t < count ? static_cast<std::uint16_t>(t) : kNoSlot;
      }
    }
    return kNoSlot;
  }
  const __m128i key = _mm_set1_epi32(symbol);
  for (; i < count; i += 4) {
    const __m128i v =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), low);
    const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, key)));
    if (hits != 0) {
      const std::uint32_t t =
          i + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      return t < count ? static_cast<std::uint16_t>(t) : kNoSlot;
    }
  }
  return kNoSlot;
#else
  for (std::uint32_t i = 0; i < count; ++i) {
    if (symbolOf(words[i]) == symbol) return static_cast<std::uint16_t>(i);
  }
  return kNoSlot;
#endif
}

// 1 MiB blocks a run with these limits can need: 16 bytes per node it may
// reach, one byte's growth and the readers' slack.
std::uint32_t blocksNeeded(std::uint32_t maxOrder, std::uint32_t nodeBudget) {
  const std::uint64_t bytes = 16 * (std::uint64_t{nodeBudget} + maxOrder + 1) +
                              std::uint64_t{kGrowthPerLevelBytes} * (maxOrder + 1) +
                              4 * kReadSlackWords;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>((bytes + kMemoryBlockBytes - 1) / kMemoryBlockBytes, kMaxTreeBlocks));
}

}  // namespace

bool ContextTree::init(const std::uint8_t* dataBuffer) {
  data_ = dataBuffer;
  outOfMemory_ = false;
  hinted_ = false;
  nodeCount_ = 2;  // the overflow node and root
  rootCount_ = 1;
  rootChildCounts_.fill(0);
  orderCount_ = 1;
  frontier_ = 0;
  freeWords_ = 0;
  freeHead_.fill(kNoFree);
  activeLink_.fill(0);
  parentLink_.fill(0);

  std::uint32_t want = std::min(blockLimit_, kMaxTreeBlocks);
  if (limitsSet_) want = std::min(want, blocksNeeded(maxOrder_, nodeBudget_));
  // A first run reserves what its limits need (an address-space limit may be
  // tight); a tree used again for a larger run takes all its limit allows,
  // so that later runs keep their memory.
  if (memory_.reservedBlocks() < want) {
    memory_.reserve(memory_.reservedBlocks() == 0
                        ? want
                        : std::max(want, std::min(blockLimit_, kMaxTreeBlocks)));
  }
  words_ = reinterpret_cast<std::uint32_t*>(memory_.base());
  limitWords_ = std::min(blockLimit_, memory_.reservedBlocks()) * kWordsPerBlock;

  std::uint32_t root;
  if (!allocate(0, root)) {
    outOfMemory_ = true;
    return false;
  }
  words_[root] = 0;  // no child, never credited
  words_[root + 1] = 0;
  words_[root + 2] = 0;
  rootLink_ = recordLink(root);
  activeLink_[0] = rootLink_;
  return true;
}

void ContextTree::setLimits(std::uint32_t maxOrder, std::uint32_t nodeBudget) {
  assert(maxOrder <= kMaxOrderLimit);
  maxOrder_ = maxOrder;
  nodeBudget_ = nodeBudget;
  growthReserveWords_ = kGrowthPerLevelBytes / 4 * (maxOrder + 1);
  limitsSet_ = true;
}

void ContextTree::resetActive() {
  activeLink_.fill(0);
  activeLink_[0] = rootLink_;
}

bool ContextTree::allocate(std::uint32_t sizeClass, std::uint32_t& offset) {
  const std::uint32_t size = sizeOfClass(sizeClass);
  if (freeHead_[sizeClass] != kNoFree) {
    offset = freeHead_[sizeClass];
    freeHead_[sizeClass] = words_[offset + 1];
    freeWords_ -= size;
    return true;
  }
  const std::uint64_t end = std::uint64_t{frontier_} + size + kReadSlackWords;
  if (end > limitWords_) return false;
  const std::uint64_t committed = std::uint64_t{memory_.committedBlocks()} * kWordsPerBlock;
  if (end > committed &&
      !memory_.commit(static_cast<std::uint32_t>((end + kWordsPerBlock - 1) / kWordsPerBlock),
                      limitWords_ / kWordsPerBlock)) {
    return false;
  }
  offset = frontier_;
  frontier_ += size;
  return true;
}

void ContextTree::release(std::uint32_t offset, std::uint32_t sizeClass) {
  const std::uint32_t size = sizeOfClass(sizeClass);
  if (offset + size == frontier_) {
    frontier_ = offset;
    return;
  }
  words_[offset] = kFreeMark | sizeClass;
  words_[offset + 1] = freeHead_[sizeClass];
  freeHead_[sizeClass] = offset;
  freeWords_ += size;
}

// Moves the full record of ActiveContexts[order] into the next class and
// points its one link, in root's place or slot 0 of its parent, to the move.
bool ContextTree::grow(std::uint32_t order, std::uint32_t& record) {
  const std::uint32_t header = words_[record];
  const std::uint32_t count = childCountOf(header);
  const std::uint32_t oldClass = kClassOf[count];
  const std::uint32_t oldCapacity = kCapacity[oldClass];
  const std::uint32_t newCapacity = kCapacity[oldClass + 1];
  std::uint32_t moved;
  if (!allocate(oldClass + 1, moved)) return false;
  words_[moved] = header;
  std::memcpy(words_ + moved + 1, words_ + record + 1, 4 * std::size_t{count});
  std::memcpy(words_ + moved + 1 + newCapacity, words_ + record + 1 + oldCapacity,
              4 * std::size_t{count});
  release(record, oldClass);
  if (order == 0) {
    rootLink_ = recordLink(moved);
  } else {
    const std::uint32_t parent = parentLink_[order] >> 1;
    words_[parent + 1 + capacityFor(childCountOf(words_[parent]))] = recordLink(moved);
  }
  activeLink_[order] = recordLink(moved);
  record = moved;
  return true;
}

void ContextTree::maybeCompact() {
  if (freeWords_ == 0) return;
  // 16 bytes, four words, per logical node: the bound M states.
  const bool pastBound = frontier_ > std::uint64_t{4} * nodeCount_;
  const bool nearLimit = std::uint64_t{frontier_} + growthReserveWords_ > limitWords_ &&
                         freeWords_ >= limitWords_ / 16;
  if (pastBound || nearLimit) compact();
}

// Gives a lazy ActiveContexts[j] its record with its one child; false when
// out of memory.
inline bool ContextTree::buildLazy(std::uint32_t j) {
  const std::uint32_t link = activeLink_[j];
  if (!isLazy(link)) return true;
  const std::uint32_t q = link >> 1;
  std::uint32_t record;
  if (!allocate(0, record)) return false;
  words_[record] = 1u << 16;  // one child, never credited
  words_[record + 1] = childWord(data_[q], 1);
  words_[record + 2] = lazyLink(q + 1);
  const std::uint32_t parent = parentLink_[j] >> 1;
  words_[parent + 1 + capacityFor(childCountOf(words_[parent]))] = recordLink(record);
  activeLink_[j] = recordLink(record);
  ++nodeCount_;
  return true;
}

inline void ContextTree::fillStats(std::uint32_t j, ContextStats& stats) const {
  const std::uint32_t record = activeLink_[j] >> 1;
  const std::uint32_t header = words_[record];
  const std::uint32_t count = childCountOf(header);
  stats.words = words_ + record + 1;
  stats.wordCount = count;
  stats.count = j == 0 ? rootCount_ : countOf(words_[(parentLink_[j] >> 1) + 1]);
  stats.childCount = static_cast<std::uint16_t>(count);
  stats.winCount = static_cast<std::uint16_t>(header);
  stats.headSymbol = count != 0 ? symbolOf(words_[record + 1]) : 0;
  stats.dense = j == 0 ? rootChildCounts_.data() : nullptr;
}

inline void ContextTree::findChild(std::uint32_t j, std::uint8_t symbol) {
  const std::uint32_t record = activeLink_[j] >> 1;
  const std::uint32_t count = childCountOf(words_[record]);
  const std::uint32_t* words = words_ + record + 1;
  const std::uint16_t t = slotOfSymbol(words, count, symbol);
  hintSlot_[j] = t;
  if (t != kNoSlot) __builtin_prefetch(words + capacityFor(count) + t);
}

void ContextTree::buildLazyChildren() {
  hinted_ = false;
  maybeCompact();
  for (std::uint32_t j = 0; j < orderCount_; ++j) {
    if (!buildLazy(j)) {
      // Out of memory: the run ends after this byte, but its steps still
      // read every active context, and a lazy one has no record.
      outOfMemory_ = true;
      orderCount_ = j;
      return;
    }
  }
}

void ContextTree::fillView(ActiveView& view) const {
  const std::uint32_t n = orderCount_;
  view.matchSymbol = -1;
  view.orderCount = n;
  view.rootCount = rootCount_;
  for (std::uint32_t j = 0; j < n; ++j) fillStats(j, view.contexts[j]);
}

void ContextTree::findChildren(std::uint8_t symbol) {
  for (std::uint32_t j = 0; j < orderCount_; ++j) findChild(j, symbol);
  hinted_ = true;
  hintSymbol_ = symbol;
}

void ContextTree::prepareView(ActiveView& view, int symbol) {
  hinted_ = false;
  maybeCompact();
  // Contexts past maxOrder are built too (they count in nodeCount), but
  // not shown.
  const std::uint32_t all = orderCount_;
  const std::uint32_t shown = std::min(all, maxOrder_);
  std::uint32_t j = 0;
  for (; j < all; ++j) {
    if (!buildLazy(j)) {
      outOfMemory_ = true;
      break;
    }
    if (j < shown) {
      fillStats(j, view.contexts[j]);
      if (symbol >= 0) findChild(j, static_cast<std::uint8_t>(symbol));
    }
  }
  orderCount_ = std::min(j, shown);
  view.matchSymbol = -1;
  view.orderCount = orderCount_;
  view.rootCount = rootCount_;
  if (symbol >= 0) {
    hinted_ = true;
    hintSymbol_ = static_cast<std::uint8_t>(symbol);
  }
}

void ContextTree::fetchFoundChildren() {
  if (!hinted_) return;
  for (std::uint32_t j = 0; j < orderCount_; ++j) {
    const std::uint16_t t = hintSlot_[j];
    if (t == kNoSlot) continue;
    const std::uint32_t record = activeLink_[j] >> 1;
    const std::uint32_t count = childCountOf(words_[record]);
    const std::uint32_t link = words_[record + 1 + capacityFor(count) + t];
    if (!isLazy(link)) __builtin_prefetch(words_ + (link >> 1));
  }
}

void ContextTree::update(std::uint8_t byte, std::uint32_t nextPos) {
  if (outOfMemory_) return;  // an active context may still be lazy
  // Every level's search first, each independent of the others, so that
  // the misses on the children's links and records overlap; the walk then
  // finds the slots ready.
  if (!hinted_ || hintSymbol_ != byte) findChildren(byte);
  hinted_ = false;
  const std::uint32_t n = orderCount_;
  orderCount_ = n + 1;
  const bool growth = nodeCount_ < nodeBudget_;
  for (std::uint32_t k = n; k-- > 0;) {
    std::uint32_t record = activeLink_[k] >> 1;
    const std::uint32_t header = words_[record];
    const std::uint32_t count = childCountOf(header);
    std::uint32_t capacity = capacityFor(count);
    std::uint32_t* words = words_ + record + 1;
    const std::uint16_t t = hintSlot_[k];
    std::uint32_t childLink = kOverflowLink;
    bool weak = true;
    if (t != kNoSlot) {
      // Found: one more occurrence, and it becomes the head.
      std::uint32_t* links = words + capacity;
      const std::uint32_t word = words[t] + kCountOne;  // wraps the count, keeps the symbol
      childLink = links[t];
      if (t != 0) {
        words[t] = words[0];
        links[t] = links[0];
        links[0] = childLink;
      }
      words[0] = word;
      if (k == 0) rootChildCounts_[byte] = countOf(word);
      weak = growth ? weakUnderGrowth(countOf(word)) : isLazy(childLink);
    } else if (nodeCount_ < nodeBudget_) {
      // A new lazy child, at the head; the old head takes the new slot.
      if (count == capacity) {
        if (!grow(k, record)) {
          outOfMemory_ = true;
          activeLink_[k + 1] = kOverflowLink;
          orderCount_ = k + 1;
          continue;
        }
        capacity = capacityFor(count + 1);
        words = words_ + record + 1;
      }
      std::uint32_t* links = words + capacity;
      words[count] = words[0];
      links[count] = links[0];
      words[0] = childWord(byte, 1);
      if (k == 0) rootChildCounts_[byte] = 1;
      childLink = lazyLink(nextPos);
      links[0] = childLink;
      words_[record] = header + (1u << 16);
      ++nodeCount_;
    }
    activeLink_[k + 1] = childLink;
    parentLink_[k + 1] = recordLink(record);
    if (weak) orderCount_ = k + 1;
  }
  activeLink_[0] = rootLink_;
  rootCount_ = (rootCount_ + 1) & kCountMask;
}

// Sliding compaction by threading (Jonkers): every record has exactly one
// link from the tree, plus any from the tree's own fields, so a record's
// header can hold the chain of the places that point to it. The first pass
// gives each record its new place and sets the links from places before it;
// the second sets the links from places after it and moves it. Nothing but
// the records themselves is needed.
void ContextTree::compact() {
  const std::uint32_t end = frontier_;
  // The tree's own references, named by the addresses end, end + 1, ...
  std::array<std::uint32_t*, 2 * kActiveCapacity + 1> external;
  std::uint32_t externalCount = 0;
  external[externalCount++] = &rootLink_;
  for (std::uint32_t j = 0; j < orderCount_; ++j) {
    if (!isLazy(activeLink_[j])) external[externalCount++] = &activeLink_[j];
  }
  for (std::uint32_t j = 1; j < orderCount_; ++j) external[externalCount++] = &parentLink_[j];

  const auto slotAt = [&](std::uint32_t address) {
    return address < end ? words_ + address : external[address - end];
  };
  const auto thread = [&](std::uint32_t address, std::uint32_t* slot) {
    const std::uint32_t target = *slot >> 1;
    *slot = words_[target];
    words_[target] = kThreadMark | address;
  };
  // Points every place threaded on the record at `offset` to `moved`, and
  // puts the record's header back.
  const auto unthread = [&](std::uint32_t offset, std::uint32_t moved) {
    std::uint32_t v = words_[offset];
    while ((v & kThreadMark) != 0) {
      std::uint32_t* slot = slotAt(v & ~kThreadMark);
      v = *slot;
      *slot = recordLink(moved);
    }
    words_[offset] = v;
  };
  const auto isFree = [](std::uint32_t header) {
    return (header & (kThreadMark | kFreeMark)) == kFreeMark;
  };

  for (std::uint32_t i = 0; i < externalCount; ++i) thread(end + i, external[i]);
  std::uint32_t to = 0;
  for (std::uint32_t at = 0; at < end;) {
    std::uint32_t header = words_[at];
    if (isFree(header)) {
      at += sizeOfClass(header & 0xFu);
      continue;
    }
    if ((header & kThreadMark) != 0) {
      unthread(at, to);
      header = words_[at];
    }
    const std::uint32_t capacity = capacityFor(childCountOf(header));
    const std::uint32_t links = at + 1 + capacity;
    for (std::uint32_t t = 0; t < childCountOf(header); ++t) {
      if (!isLazy(words_[links + t])) thread(links + t, words_ + links + t);
    }
    to += 1 + 2 * capacity;
    at += 1 + 2 * capacity;
  }
  to = 0;
  for (std::uint32_t at = 0; at < end;) {
    std::uint32_t header = words_[at];
    if (isFree(header)) {
      at += sizeOfClass(header & 0xFu);
      continue;
    }
    if ((header & kThreadMark) != 0) {
      unthread(at, to);
      header = words_[at];
    }
    const std::uint32_t size = 1 + 2 * capacityFor(childCountOf(header));
    if (to != at) std::memmove(words_ + to, words_ + at, 4 * std::size_t{size});
    to += size;
    at += size;
  }
  frontier_ = to;
  freeWords_ = 0;
  freeHead_.fill(kNoFree);
  hinted_ = false;
}

void ContextTree::nodesByDepth(std::vector<std::uint64_t>& nodes,
                               std::vector<std::uint64_t>& built) const {
  std::fill(nodes.begin(), nodes.end(), 0);
  std::fill(built.begin(), built.end(), 0);
  if (nodes.empty() || built.size() != nodes.size()) return;
  const std::size_t last = nodes.size() - 1;
  struct Pending {
    std::uint32_t record;
    std::size_t depth;
  };
  std::vector<Pending> pending{{rootLink_ >> 1, 0}};
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    const std::size_t depth = std::min(at.depth, last);
    ++nodes[depth];
    ++built[depth];
    const std::uint32_t count = childCountOf(words_[at.record]);
    const std::uint32_t* links = words_ + at.record + 1 + capacityFor(count);
    for (std::uint32_t t = 0; t < count; ++t) {
      if (isLazy(links[t])) {
        ++nodes[std::min(at.depth + 1, last)];
      } else {
        pending.push_back({links[t] >> 1, at.depth + 1});
      }
    }
  }
}

}  // namespace kestrel::model
