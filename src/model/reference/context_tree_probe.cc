// ContextTreeProbe: the records read as the logical tree, and checked.
#include "model/reference/context_tree_probe.h"

#include <cassert>
#include <vector>

#include "model/active_view.h"
#include "model/child_word.h"
#include "model/tree_records.h"

namespace kestrel::model {

namespace {

using tree_records::capacityFor;
using tree_records::childCountOf;
using tree_records::isLazy;
using tree_records::kClassCount;
using tree_records::kFreeMark;
using tree_records::kNoFree;
using tree_records::kOverflowLink;
using tree_records::kThreadMark;
using tree_records::sizeOfClass;

}  // namespace

// Decodes one active context straight from the word store. A record is a header word, then the
// child words, then as many link words; a link shifted right by one is a record's index or, when
// lazy, a data position.
ContextSnapshot ContextTreeProbe::snapshot(const ContextTree& tree, std::uint32_t order) {
  const std::uint32_t* store = tree.words_;
  ContextSnapshot x{};
  const std::uint32_t link = tree.activeLink_[order];
  // This test comes before the link is decoded, as the overflow entry has no record to read. The
  // values set here agree with the linked tree's overflow node: symbol 0, count 1, lazy at
  // position 0.
  if (order > 0 && link == kOverflowLink) {
    x.overflow = true;
    x.count = 1;
    x.lazy = true;
    return x;
  }
  if (order > 0) {
    // A context's own symbol and count live in its parent's record. The + 1 steps over the header
    // to slot 0, which is right only while the active child is kept first there.
    const std::uint32_t word = store[(tree.parentLink_[order] >> 1) + 1];
    x.symbol = symbolOf(word);
    x.count = countOf(word);
  } else {
    // Root has no parent word to hold its count, so the tree keeps that apart.
    x.count = tree.rootCount_;
  }
  if (isLazy(link)) {
    x.lazy = true;
    x.lazyPosition = link >> 1;
    return x;
  }
  const std::uint32_t record = link >> 1;
  const std::uint32_t header = store[record];
  const std::uint32_t count = childCountOf(header);
  const std::uint32_t* words = store + record + 1;
  // The links begin after the child words' whole capacity, not after the count in use; stepping by
  // count would read unused child slots as links.
  const std::uint32_t* links = words + capacityFor(count);
  x.childCount = static_cast<std::uint16_t>(count);
  // The cast keeps the header's low 16 bits, which are the winCount.
  x.winCount = static_cast<std::uint16_t>(header);
  x.hasHead = count != 0;
  x.headSymbol = count != 0 ? symbolOf(words[0]) : 0;
  for (std::uint32_t t = 0; t < count; ++t) {
    x.children.push_back({symbolOf(words[t]), countOf(words[t]), isLazy(links[t]),
                          isLazy(links[t]) ? links[t] >> 1 : 0});
  }
  return x;
}

void ContextTreeProbe::setChildCount(ContextTree& tree, std::uint32_t order, std::uint8_t symbol,
                                     std::uint32_t count) {
  const std::uint32_t record = tree.activeLink_[order] >> 1;
  std::uint32_t* words = tree.words_ + record + 1;
  const int t = findSymbol(words, childCountOf(tree.words_[record]), symbol);
  assert(t >= 0);
  words[t] = withCount(words[t], count);
  // Root's child counts are also held by symbol, so both copies must change together.
  if (order == 0) tree.rootChildCounts_[symbol] = count;
}

// Checks in three passes: a walk over the storage in address order, the free lists, then the links
// from root. Each pass relies on what the earlier ones established.
bool ContextTreeProbe::storageIsSound(const ContextTree& tree) {
  const std::uint32_t* store = tree.words_;
  const std::uint32_t frontier = tree.frontier_;
  std::vector<bool> starts(frontier, false);
  std::uint32_t records = 0;
  std::uint64_t freeTotal = 0;
  for (std::uint32_t at = 0; at < frontier;) {
    const std::uint32_t header = store[at];
    if ((header & kThreadMark) != 0) return false;
    if ((header & kFreeMark) != 0) {
      // The whole remainder of the header is checked before the mask below cuts it to 4 bits, so
      // stray high bits are not overlooked.
      if ((header & ~kFreeMark) >= kClassCount) return false;
      freeTotal += sizeOfClass(header & 0xFu);
      at += sizeOfClass(header & 0xFu);
      continue;
    }
    // One child per byte value is the most a record can hold; a larger count would give a
    // meaningless size for the step to the next record.
    if (childCountOf(header) > 256) return false;
    starts[at] = true;
    ++records;
    at += 1 + 2 * capacityFor(childCountOf(header));
    if (at > frontier) return false;
  }
  if (freeTotal != tree.freeWords_) return false;
  std::uint64_t listed = 0;
  for (std::uint32_t c = 0; c < kClassCount; ++c) {
    for (std::uint32_t at = tree.freeHead_[c]; at != kNoFree; at = store[at + 1]) {
      // The bound is tested first, so that a bad link is never used to read the store. The header
      // must also name the very class whose list is being followed.
      if (at >= frontier || store[at] != (kFreeMark | c)) return false;
      listed += sizeOfClass(c);
      // This also ends a list that loops back on itself, since each step adds to the sum.
      if (listed > freeTotal) return false;
    }
  }
  if (listed != freeTotal) return false;

  // Every record reached from root once; links lead only to record starts.
  std::uint32_t reached = 0;
  std::vector<std::uint32_t> pending{tree.rootLink_ >> 1};
  while (!pending.empty()) {
    const std::uint32_t record = pending.back();
    pending.pop_back();
    if (record >= frontier || !starts[record]) return false;
    // Clearing the mark makes a second arrival at the same record fail the test above, so shared
    // records and cycles are both caught.
    starts[record] = false;
    ++reached;
    const std::uint32_t count = childCountOf(store[record]);
    const std::uint32_t* links = store + record + 1 + capacityFor(count);
    for (std::uint32_t t = 0; t < count; ++t) {
      if (!isLazy(links[t])) pending.push_back(links[t] >> 1);
    }
  }
  // A record that no link leads to leaves reached below the number counted in the walk.
  if (reached != records) return false;
  // Each active context is slot 0 of its parent's record.
  for (std::uint32_t j = 1; j < tree.orderCount_ && j <= tree.maxOrder_; ++j) {
    const std::uint32_t parent = tree.parentLink_[j] >> 1;
    if (store[parent + 1 + capacityFor(childCountOf(store[parent]))] != tree.activeLink_[j])
      return false;
  }
  return true;
}

}  // namespace kestrel::model
