// LinkedContextTree: node creation, lazy children, the update walk.
#include "model/reference/linked_context_tree.h"

#include <cassert>

namespace kestrel::model {

namespace {

// Marks the two nodes made by init, which have no parent whose childCount should grow. It cannot
// be 0, as that is the overflow node's ref.
constexpr NodeRef kNoParent = 0xFFFFFFFFu;

// The overflow node counts as weak here too: it is created lazy and never given a child.
bool weakUnderSaturation(const TreeNode& child) { return child.isLazy(); }

}  // namespace

// Makes a lazy node with count 1 and raises the parent's childCount, but does not link it: the
// caller must put it into the parent's list.
NodeRef LinkedContextTree::createNode(NodeRef parent, std::uint8_t symbol, std::uint32_t position) {
  const NodeRef ref = pool_.allocate();
  if (ref == kNoRecord) {
    outOfMemory_ = true;
    return kNoRecord;
  }
  TreeNode& n = pool_.at(ref);
  n.word = childWord(symbol, 1);
  n.childCount = 0;
  n.winCount = 0;
  n.children = lazyRef(position);
  n.next = 0;
  if (parent != kNoParent) ++pool_.at(parent).childCount;
  return ref;
}

bool LinkedContextTree::init(const std::uint8_t* dataBuffer) {
  data_ = dataBuffer;
  // The order of these two creations matters, because the refs 0 and 1 are fixed constants; any
  // other ref makes init fail.
  if (createNode(kNoParent, 0, 0) != kOverflowNode) return false;
  if (createNode(kNoParent, 0, 0) != kRoot) return false;
  // Root starts with an empty list in place of the lazy position that createNode gave it.
  pool_.at(kRoot).children = 0;
  return true;
}

void LinkedContextTree::setLimits(std::uint32_t maxOrder, std::uint32_t nodeBudget) {
  assert(maxOrder <= kMaxOrderLimit);
  maxOrder_ = maxOrder;
  nodeBudget_ = nodeBudget;
}

void LinkedContextTree::resetActive() {
  active_.fill(0);
  active_[0] = kRoot;
}

void LinkedContextTree::buildLazyChildren() {
  for (std::uint32_t j = 0; j < orderCount_; ++j) {
    const NodeRef ref = active_[j];
    if (!pool_.at(ref).isLazy()) continue;
    const std::uint32_t q = pool_.at(ref).lazyPosition();
    // The new child is lazy in turn, one byte further on: a context lazy at position 7 gets the
    // child data_[7], itself lazy at position 8. The budget is not consulted here, so nodeCount
    // can pass it.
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

// Finds the child and moves it to the front, or creates it at the front. With children A, B, C, a
// match on C leaves C, A, B.
NodeRef LinkedContextTree::findOrCreateChild(NodeRef parent, std::uint8_t symbol,
                                             std::uint32_t nextPos) {
  TreeNode& p = pool_.at(parent);
  NodeRef previous = 0;
  for (NodeRef current = p.firstChild(); current != 0;) {
    TreeNode& c = pool_.at(current);
    if (c.symbol() == symbol) {
      c.incrementCount();
      // A match already at the head must not be relinked, or its next would point to itself.
      if (previous != 0) {
        pool_.at(previous).next = c.next;
        c.next = p.firstChild();
        p.children = childRef(current);
      }
      return current;
    }
    previous = current;
    current = c.next;
  }
  // Tested at each creation, so the budget can run out partway through one update; the deeper
  // contexts, visited first, then have their nodes and the shallower ones do not.
  if (pool_.nodeCount() >= nodeBudget_) return kOverflowNode;
  const NodeRef created = createNode(parent, symbol, nextPos);
  if (created == kNoRecord) return kOverflowNode;
  pool_.at(created).next = p.firstChild();
  p.children = childRef(created);
  return created;
}

void LinkedContextTree::update(std::uint8_t byte, std::uint32_t nextPos) {
  if (outOfMemory_) return;  // an active context may still be lazy
  const std::uint32_t n = orderCount_;
  orderCount_ = n + 1;
  // Read once before the walk, so one rule serves every order even if the walk itself uses up the
  // budget.
  const bool growth = pool_.nodeCount() < nodeBudget_;
  // Going from deep to shallow, each entry is used as a parent before its slot is overwritten by
  // the new child. The last weak child found is the shallowest, and it sets the limit: with n = 3
  // and weak children at k = 2 and 1, orderCount_ goes from 4 to 3 to 2.
  for (std::uint32_t k = n; k-- > 0;) {
    const NodeRef child = findOrCreateChild(active_[k], byte, nextPos);
    active_[k + 1] = child;
    const TreeNode& c = pool_.at(child);
    if (growth ? weakUnderGrowth(c.count()) : weakUnderSaturation(c)) orderCount_ = k + 1;
  }
  active_[0] = kRoot;
  // Root is nobody's child, so the walk never counts it.
  pool_.at(kRoot).incrementCount();
}

void LinkedContextTree::fillView(ActiveView& view, std::vector<std::uint32_t>& words) const {
  const std::uint32_t n = orderCount_;
  std::size_t total = 0;
  for (std::uint32_t j = 0; j < n; ++j) total += pool_.at(active_[j]).childCount;
  // Sized in full before any pointer into it is taken, since a later resize could move the words
  // and leave the view dangling.
  words.resize(total);
  std::size_t at = 0;
  view.orderCount = n;
  view.rootCount = pool_.at(kRoot).count();
  // No byte equals -1, so bestContext searches the words and never reads matchSlot, which is not
  // filled in here.
  view.matchSymbol = -1;
  for (std::uint32_t j = 0; j < n; ++j) {
    const TreeNode& x = pool_.at(active_[j]);
    ContextStats& stats = view.contexts[j];
    stats.words = words.data() + at;
    stats.count = x.count();
    stats.childCount = x.childCount;
    stats.winCount = x.winCount;
    stats.headSymbol = 0;
    stats.dense = nullptr;
    // A test may leave childCount apart from the list's length; the view
    // holds what the list holds, at most childCount of it.
    std::uint32_t length = 0;
    const NodeRef head = x.isLazy() ? 0 : x.firstChild();
    for (NodeRef c = head; c != 0 && length < x.childCount; c = pool_.at(c).next) {
      if (length == 0) stats.headSymbol = pool_.at(c).symbol();
      words[at + length++] = pool_.at(c).word;
    }
    stats.wordCount = length;
    // Steps by childCount, as the total did, even when the list was shorter.
    at += x.childCount;
  }
}

ContextSnapshot LinkedContextTree::snapshot(std::uint32_t order) const {
  const NodeRef ref = active_[order];
  const TreeNode& x = pool_.at(ref);
  ContextSnapshot state{};
  state.overflow = ref == kOverflowNode;
  state.symbol = x.symbol();
  state.count = x.count();
  state.childCount = x.childCount;
  state.winCount = x.winCount;
  state.lazy = x.isLazy();
  state.lazyPosition = x.isLazy() ? x.lazyPosition() : 0;
  // A lazy node holds a position where others hold their list, so there is nothing to walk.
  if (x.isLazy()) return state;
  for (NodeRef c = x.firstChild(); c != 0; c = pool_.at(c).next) {
    const TreeNode& child = pool_.at(c);
    if (!state.hasHead) {
      state.hasHead = true;
      state.headSymbol = child.symbol();
    }
    state.children.push_back(
        {child.symbol(), child.count(), child.isLazy(), child.isLazy() ? child.lazyPosition() : 0});
  }
  return state;
}

}  // namespace kestrel::model
