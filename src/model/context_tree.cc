// ContextTree: node creation, lazy children, the update walk.
#include "model/context_tree.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace kestrel::model {

namespace {

constexpr NodeRef kNoParent = 0xFFFFFFFFu;

// Growth rule: the first word with the symbol cleared, read as signed and
// compared with 512, makes a count below 2 or of 2^23 and more weak.
bool weakUnderGrowth(const TreeNode& child) {
  return static_cast<std::int32_t>(child.word & ~0xFFu) <
         static_cast<std::int32_t>(2 * TreeNode::kCountOne);
}

bool weakUnderSaturation(const TreeNode& child) { return child.isLazy(); }

}  // namespace

NodeRef ContextTree::createNode(NodeRef parent, std::uint8_t symbol, std::uint32_t position) {
  const NodeRef ref = pool_.allocate();
  if (ref == kNoRecord) {
    outOfMemory_ = true;
    return kNoRecord;
  }
  TreeNode& n = pool_.at(ref);
  n.word = symbol | TreeNode::kCountOne;
  n.childCount = 0;
  n.winCount = 0;
  n.children = lazyRef(position);
  n.next = 0;
  if (parent != kNoParent) {
    ++pool_.at(parent).childCount;
    noteChild(parent, symbol, ref);
  }
  return ref;
}

void ContextTree::noteChild(NodeRef parent, std::uint8_t symbol, NodeRef child) {
  ChildRow* row = rowOf(parent);
  if (row == nullptr) return;
  row->present[symbol >> 6] |= std::uint64_t{1} << (symbol & 63);
  row->word[symbol] = pool_.at(child).word;
  row->child[symbol] = child;
}

void ContextTree::rebuildChildRows() {
  // child[] too: rowOf() goes by it, and a node may have left root's list.
  for (std::uint32_t r = 0; r <= kRootRow; ++r) {
    rows_[r].present.fill(0);
    rows_[r].child.fill(0);
  }
  std::fill_n(secondOrderSlots_.get(), 1u << 16, 0u);  // handed out again as they grow
  secondOrderRowsUsed_ = 0;
  copies_.clear();  // made again as the lists are walked
  activeCopies_.fill(nullptr);
  for (NodeRef c = pool_.at(kRoot).firstChild(); c != 0; c = pool_.at(c).next) {
    noteChild(kRoot, pool_.at(c).symbol(), c);
  }
  for (NodeRef c = pool_.at(kRoot).firstChild(); c != 0; c = pool_.at(c).next) {
    if (pool_.at(c).isLazy()) continue;
    for (NodeRef g = pool_.at(c).firstChild(); g != 0; g = pool_.at(g).next) {
      noteChild(c, pool_.at(g).symbol(), g);
    }
  }
}

bool ContextTree::init(const std::uint8_t* dataBuffer) {
  data_ = dataBuffer;
  rows_.reset(new (std::nothrow) ChildRow[kRootRow + 1]());
  secondOrderSlots_.reset(new (std::nothrow) std::uint32_t[1u << 16]());
  if (!rows_ || !secondOrderSlots_) return false;
  copies_.init();  // without it the lists are walked
  if (createNode(kNoParent, 0, 0) != kOverflowNode) return false;
  if (createNode(kNoParent, 0, 0) != kRoot) return false;
  pool_.at(kRoot).children = 0;
  return true;
}

void ContextTree::setLimits(std::uint32_t maxOrder, std::uint32_t nodeBudget) {
  assert(maxOrder <= kMaxOrderLimit);
  maxOrder_ = maxOrder;
  nodeBudget_ = nodeBudget;
}

void ContextTree::resetActive() {
  active_.fill(0);
  activeCopies_.fill(nullptr);
  active_[0] = kRoot;
}

void ContextTree::buildLazyChildren() {
  for (std::uint32_t j = 0; j < orderCount_; ++j) {
    const NodeRef ref = active_[j];
    // Every reader of this byte looks the copy up: once is enough. The
    // entries are null from update() on, so most contexts, with one child,
    // leave theirs alone.
    const std::uint32_t d = pool_.at(ref).childCount;
    if (ChildCache::copyable(d) && copies_.enabled()) {
      activeCopies_[j] = copies_.find(ref, d);
      ++copiesFound_;
    }
    if (!pool_.at(ref).isLazy()) continue;
    const std::uint32_t q = pool_.at(ref).lazyPosition();
    const NodeRef child = createNode(ref, data_[q], q + 1);
    if (child == kNoRecord) {
      // Out of memory: the run ends after this byte, but its steps still
      // read every active context, and a lazy one has no child list.
      orderCount_ = j;
      return;
    }
    pool_.at(ref).children = childRef(child);
  }
}

NodeRef ContextTree::findOrCreateChild(NodeRef parent, ChildRow* row, std::uint8_t symbol,
                                       std::uint32_t nextPos, bool copy) {
  TreeNode& p = pool_.at(parent);
  copy = copy && ChildCache::copyable(p.childCount) && copies_.enabled();
  if (copy) {
    if (ChildCache::Pair* pairs = copies_.find(parent, p.childCount)) {
      return findOrCreateInCopy(parent, pairs, row, symbol, nextPos);
    }
  }
  NodeRef found = kOverflowNode;
  NodeRef previous = 0;
  NodeRef current = p.children >> 1;  // a built list: bit 0 is clear
  while (current != 0) {
    TreeNode& c = pool_.at(current);
    if (c.symbol() == symbol) {
      c.incrementCount();
      if (row != nullptr) row->word[symbol] = c.word;
      if (previous != 0) {
        pool_.at(previous).next = c.next;
        c.next = p.children >> 1;
        p.children = childRef(current);
      }
      found = current;
      break;
    }
    previous = current;
    current = c.next;
  }
  if (found == kOverflowNode) {
    if (pool_.nodeCount() >= nodeBudget_) return kOverflowNode;
    found = createNode(parent, symbol, nextPos);
    if (found == kNoRecord) return kOverflowNode;
    pool_.at(found).next = p.children >> 1;
    p.children = childRef(found);
  }
  // The list was just walked, so its nodes are at hand (a list that just
  // reached two children gets its copy at its next step).
  if (copy) copyList(parent);
  return found;
}

// The same step as the walk above, on the list's copy, which follows it.
NodeRef ContextTree::findOrCreateInCopy(NodeRef parent, ChildCache::Pair* pairs, ChildRow* row,
                                        std::uint8_t symbol, std::uint32_t nextPos) {
  TreeNode& p = pool_.at(parent);
  const std::uint32_t d = p.childCount;
  std::uint32_t i = 0;
  while (i < d && static_cast<std::uint8_t>(pairs[i].word) != symbol) ++i;
  if (i < d) {
    const NodeRef current = pairs[i].ref;
    TreeNode& c = pool_.at(current);
    c.incrementCount();
    if (row != nullptr) row->word[symbol] = c.word;
    if (i > 0) {
      pool_.at(pairs[i - 1].ref).next = c.next;
      c.next = p.children >> 1;
      p.children = childRef(current);
      std::memmove(pairs + 1, pairs, i * sizeof(ChildCache::Pair));
    }
    pairs[0] = {c.word, current};
    return current;
  }
  if (pool_.nodeCount() >= nodeBudget_) return kOverflowNode;
  const NodeRef created = createNode(parent, symbol, nextPos);
  if (created == kNoRecord) return kOverflowNode;
  TreeNode& c = pool_.at(created);
  c.next = p.children >> 1;
  p.children = childRef(created);
  // The copy grows by the new head, in its slot or in the next class's.
  ChildCache::Pair* entry = pairs - 1;
  if (!ChildCache::copyable(d + 1)) {
    entry->ref = 0;
    return created;
  }
  ChildCache::Pair* to = copies_.slot(parent, d + 1);
  if (to == entry) {
    std::memmove(pairs + 1, pairs, d * sizeof(ChildCache::Pair));
  } else {
    std::memcpy(to + 2, pairs, d * sizeof(ChildCache::Pair));
    to->ref = parent;
    entry->ref = 0;
  }
  to[1] = {c.word, created};
  return created;
}

void ContextTree::copyList(NodeRef parent) {
  const TreeNode& p = pool_.at(parent);
  const std::uint32_t d = p.childCount;
  if (!ChildCache::copyable(d)) return;
  ChildCache::Pair* entry = copies_.slot(parent, d);
  std::uint32_t length = 0;
  for (NodeRef c = p.firstChild(); c != 0 && length < d; c = pool_.at(c).next) {
    entry[1 + length++] = {pool_.at(c).word, c};
  }
  // A list that doesn't match its childCount (only a test builds one) gets no copy.
  entry->ref = length == d && pool_.at(entry[d].ref).next == 0 ? parent : 0;
}

bool ContextTree::copiesMatchLists() const {
  bool match = true;
  copies_.forEachEntry(
      [&](NodeRef context, const ChildCache::Pair* pairs, std::uint32_t least, std::uint32_t most) {
        const TreeNode& x = pool_.at(context);
        if (x.childCount < least || x.childCount > most || x.isLazy()) {
          match = false;
          return;
        }
        std::uint32_t i = 0;
        for (NodeRef c = x.firstChild(); c != 0; c = pool_.at(c).next, ++i) {
          if (i >= x.childCount || pairs[i].ref != c || pairs[i].word != pool_.at(c).word) {
            match = false;
            return;
          }
        }
        if (i != x.childCount) match = false;
      });
  return match;
}

// After an update step of the order-2 context: its row follows the step, or
// the context gets a row once it has enough children.
void ContextTree::keepSecondOrderRow(NodeRef context, NodeRef child) {
  if (!isSecondOrderContext(context)) return;
  std::uint32_t& slot = secondOrderSlots_[history_ & 0xFFFF];
  ChildRow* row = nullptr;
  if (slot != 0) {
    row = secondOrderRowAt(slot - 1);
  } else {
    if (pool_.at(context).childCount < kSecondOrderRowFrom ||
        secondOrderRowsUsed_ == kSecondOrderRows)
      return;
    std::unique_ptr<ChildRow[]>& chunk = secondOrderChunks_[secondOrderRowsUsed_ / kRowsPerChunk];
    if (!chunk) {
      chunk.reset(new (std::nothrow) ChildRow[kRowsPerChunk]);
      if (!chunk) {
        secondOrderRowsUsed_ = kSecondOrderRows;  // no memory to spare: stop handing rows out
        return;
      }
    }
    row = secondOrderRowAt(secondOrderRowsUsed_++);
    slot = secondOrderRowsUsed_;
    row->present.fill(0);
    for (NodeRef c = pool_.at(context).firstChild(); c != 0; c = pool_.at(c).next) {
      const std::uint8_t s = pool_.at(c).symbol();
      row->present[s >> 6] |= std::uint64_t{1} << (s & 63);
      row->word[s] = pool_.at(c).word;
      row->child[s] = c;
    }
    return;
  }
  if (child == kOverflowNode) return;
  const std::uint8_t s = pool_.at(child).symbol();
  row->present[s >> 6] |= std::uint64_t{1} << (s & 63);
  row->word[s] = pool_.at(child).word;
  row->child[s] = child;
}

void ContextTree::update(std::uint8_t byte, std::uint32_t nextPos) {
  if (outOfMemory_) return;  // an active context may still be lazy
  const std::uint32_t n = orderCount_;
  orderCount_ = n + 1;
  const bool growth = pool_.nodeCount() < nodeBudget_;
  // The copies tell which nodes the steps below will change, the found child
  // and the one before it: start all their loads now so that they overlap.
  if (copiesFound_ != 0) {
    for (std::uint32_t k = 1; k < n; ++k) {
      const ChildCache::Pair* pairs = activeCopies_[k];
      if (pairs == nullptr) continue;
      const std::uint32_t d = pool_.at(active_[k]).childCount;
      std::uint32_t i = 0;
      while (i < d && static_cast<std::uint8_t>(pairs[i].word) != byte) ++i;
      if (i == d) continue;
      __builtin_prefetch(&pool_.at(pairs[i].ref), 1);
      if (i > 0) __builtin_prefetch(&pool_.at(pairs[i - 1].ref), 1);
    }
  }
  for (std::uint32_t k = n; k-- > 0;) {
    ChildRow* row = k == 0 ? &rows_[kRootRow] : k == 1 ? rowOf(active_[1]) : nullptr;
    const NodeRef context = active_[k];
    const NodeRef child = findOrCreateChild(context, row, byte, nextPos, k > 0);
    if (k == 2) keepSecondOrderRow(context, child);
    active_[k + 1] = child;
    const TreeNode& c = pool_.at(child);
    if (growth ? weakUnderGrowth(c) : weakUnderSaturation(c)) orderCount_ = k + 1;
    // The next byte walks this context's list first thing: start the loads
    // of all the new contexts now, so their misses overlap.
    if (c.isLazy()) {
      __builtin_prefetch(data_ + c.lazyPosition());
    } else if (c.firstChild() != 0) {
      copies_.prefetch(child, c.childCount);
      __builtin_prefetch(&pool_.at(c.firstChild()));
    }
  }
  if (copiesFound_ != 0)
    std::fill_n(activeCopies_.begin(), n + 1, nullptr);  // found again next byte
  copiesFound_ = 0;
  active_[0] = kRoot;
  pool_.at(kRoot).incrementCount();
  history_ = ((history_ << 8) | byte) & 0xFFFF;
}

}  // namespace kestrel::model
