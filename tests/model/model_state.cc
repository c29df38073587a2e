// Test support: building chosen model states and sample text.
#include "model_state.h"

#include <algorithm>
#include <stdexcept>

namespace kestrel::model_test {

namespace {

// Builds context trees whose statistics a test picks, and repeatable sample text. StateTree and
// DataTree share one cycle: buildLazyChildren and clampOrder prepare a position, then update takes
// its byte, and both constructors stop feeding in the prepared state. StateTree then overwrites
// the active contexts and relinks their lists onto other records, while DataTree keeps the grown
// statistics and applies edits on top. The tree is given a pointer into data_, so data_ must be
// filled before init and must not be resized afterwards.
constexpr std::uint32_t kLargeBudget = 1u << 24;

// Steps a linear congruential generator modulo 2^32; the caller holds the state, so equal seeds
// give equal sequences. The shift drops the eight lowest bits, which repeat with short periods
// (the lowest one just alternates), and leaves a 24-bit result.
std::uint32_t nextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

StateTree::StateTree(const std::vector<ContextShape>& contexts) {
  const auto n = static_cast<std::uint32_t>(contexts.size());
  if (n < 1 || n > 64) throw std::invalid_argument("StateTree needs 1 to 64 contexts");
  std::size_t spareNeeded = 0;
  for (const ContextShape& c : contexts) spareNeeded += c.children.size();

  // Varied bytes create plenty of records to relink; a run of one value then
  // makes the chain of n active contexts.
  std::uint32_t seed = 12345;
  // Three contexts with 4, 2 and 1 children need 7 spare records: 71 varied bytes, then 4 * 3 + 64
  // = 76 bytes of 'a', 147 in all.
  const std::size_t prefix = spareNeeded + 64;
  data_.resize(prefix + 4 * n + 64);
  for (std::size_t i = 0; i < prefix; ++i) data_[i] = static_cast<std::uint8_t>(nextRandom(seed));
  std::fill(data_.begin() + static_cast<std::ptrdiff_t>(prefix), data_.end(), std::uint8_t{'a'});

  if (!tree_.init(data_.data())) throw std::runtime_error("no memory for the tree");
  tree_.setLimits(n, kLargeBudget);
  tree_.resetActive();
  std::uint32_t pos = 0;
  for (;; ++pos) {
    if (pos >= data_.size()) throw std::logic_error("the run never reached the wanted order");
    tree_.buildLazyChildren();
    tree_.clampOrder();
    // Tested between preparing and updating, so the loop ends with n contexts ready to read. The
    // order alone is not enough: a small n can be reached inside the prefix, before there are
    // records enough to relink.
    if (pos >= prefix && tree_.orderCount() == n) break;
    tree_.update(data_[pos], pos + 1);
  }

  std::vector<model::NodeRef> active;
  for (std::uint32_t j = 0; j < n; ++j) active.push_back(tree_.active(j));
  std::vector<model::NodeRef> spare;
  // Ref 0 ends a list, so it can never serve as a child. A record still linked under an inactive
  // context may be taken, since the active contexts' own lists are rebuilt below.
  for (model::NodeRef r = 2; r < tree_.nodeCount() && spare.size() < spareNeeded; ++r) {
    if (std::find(active.begin(), active.end(), r) == active.end()) spare.push_back(r);
  }
  if (spare.size() < spareNeeded) throw std::logic_error("not enough spare records");

  std::size_t nextSpare = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    const ContextShape& shape = contexts[j];
    model::TreeNode& x = tree_.mutableNode(active[j]);
    x.setCount(shape.count);
    // Taken as given rather than from the length of the list, so the two may disagree if a test
    // wants that.
    x.childCount = shape.childCount;
    x.winCount = shape.winCount;
    x.children = 0;
    model::NodeRef previous = 0;
    for (const ChildShape& child : shape.children) {
      const model::NodeRef ref = spare[nextSpare++];
      model::TreeNode& c = tree_.mutableNode(ref);
      // The symbol fills the low 8 bits and the count the 24 above them: symbol 65 with count 50
      // gives 65 + 12800 = 12865.
      c.word = child.symbol | (child.count << 8);
      c.childCount = 0;
      c.winCount = 0;
      c.children = model::lazyRef(0);
      c.next = 0;
      if (previous == 0) {
        x.children = model::childRef(ref);
      } else {
        tree_.mutableNode(previous).next = ref;
      }
      previous = ref;
    }
  }
}

DataTree::DataTree(const std::vector<Piece>& data, std::uint32_t maxOrder,
                   const std::vector<Edit>& edits) {
  for (const Piece& piece : data) {
    for (std::uint32_t r = 0; r < piece.repeat; ++r)
      data_.insert(data_.end(), piece.text.begin(), piece.text.end());
  }
  data_.push_back(0);  // never read: a lazy child names only earlier bytes
  if (!tree_.init(data_.data())) throw std::runtime_error("no memory for the tree");
  tree_.setLimits(maxOrder, kLargeBudget);
  tree_.resetActive();
  // Leaves out the closing 0. For the last byte pos + 1 equals length, the index of that 0, so the
  // index given to update stays inside data_.
  const auto length = static_cast<std::uint32_t>(data_.size() - 1);
  for (std::uint32_t pos = 0; pos < length; ++pos) {
    tree_.buildLazyChildren();
    tree_.clampOrder();
    tree_.update(data_[pos], pos + 1);
  }
  tree_.buildLazyChildren();
  tree_.clampOrder();
  // Order matters: a childCount edit can find a child that an earlier addChild linked.
  for (const Edit& edit : edits) apply(edit);
}

void DataTree::apply(const Edit& edit) {
  // A root edit goes to kRoot directly, so its order is not checked.
  if (edit.kind != Edit::Kind::kRootCount && edit.order >= tree_.orderCount()) {
    throw std::invalid_argument("edit of an inactive order");
  }
  model::TreeNode& x = tree_.mutableNode(tree_.active(edit.order));
  switch (edit.kind) {
    // Keeps the low 16 bits: 65536 is stored as 0.
    case Edit::Kind::kWinCount: x.winCount = static_cast<std::uint16_t>(edit.value); return;
    case Edit::Kind::kRootCount:
      tree_.mutableNode(model::LinkedContextTree::kRoot).setCount(edit.value);
      return;
    case Edit::Kind::kCount: x.setCount(edit.value); return;
    case Edit::Kind::kChildCount:
      for (model::NodeRef c = x.firstChild(); c != 0; c = tree_.node(c).next) {
        if (tree_.node(c).symbol() == edit.symbol) {
          tree_.mutableNode(c).setCount(edit.value);
          return;
        }
      }
      throw std::invalid_argument("no such child");
    case Edit::Kind::kAddChild: {
      const model::NodeRef ref = spareRecord();
      model::TreeNode& child = tree_.mutableNode(ref);
      child.word = edit.symbol | (edit.value << 8);
      child.childCount = 0;
      child.winCount = 0;
      child.children = model::lazyRef(0);
      // The old head must be saved here before children is overwritten, or the rest of the list is
      // lost. The context's own count stays as it was; only childCount grows.
      child.next = x.firstChild();
      x.children = model::childRef(ref);
      ++x.childCount;
      return;
    }
  }
}

// A record no reader of this byte looks at: not root, not active, in no
// active context's list (its old parent, if any, is inactive).
model::NodeRef DataTree::spareRecord() {
  std::vector<model::NodeRef> reserved(used_);
  for (std::uint32_t j = 0; j < tree_.orderCount(); ++j) {
    const model::NodeRef a = tree_.active(j);
    reserved.push_back(a);
    for (model::NodeRef c = tree_.node(a).firstChild(); c != 0; c = tree_.node(c).next)
      reserved.push_back(c);
  }
  // The comparison comes before the decrement, so r runs from nodeCount() - 1 down to 2.
  for (model::NodeRef r = tree_.nodeCount(); r-- > 2;) {
    if (std::find(reserved.begin(), reserved.end(), r) == reserved.end()) {
      used_.push_back(r);
      return r;
    }
  }
  throw std::logic_error("no spare record: grow the tree from more data");
}

std::vector<std::uint8_t> englishLikeText(std::size_t length, std::uint32_t seed) {
  static const char* const kWords[] = {
      "the",    "of",    "and",    "to",     "a",     "in",    "that",  "it",     "was",
      "he",     "for",   "on",     "are",    "as",    "with",  "his",   "they",   "at",
      "be",     "this",  "from",   "have",   "or",    "by",    "one",   "had",    "not",
      "but",    "what",  "all",    "were",   "when",  "we",    "there", "can",    "an",
      "your",   "which", "their",  "said",   "if",    "do",    "will",  "each",   "about",
      "how",    "up",    "out",    "them",   "then",  "she",   "many",  "some",   "so",
      "these",  "would", "other",  "into",   "has",   "more",  "her",   "two",    "like",
      "him",    "see",   "time",   "could",  "no",    "make",  "than",  "first",  "been",
      "its",    "who",   "now",    "people", "my",    "made",  "over",  "did",    "down",
      "only",   "way",   "find",   "use",    "may",   "water", "long",  "little", "very",
      "after",  "words", "called", "just",   "where", "most",  "know",  "farmer", "road",
      "evening"};
  constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::vector<std::uint8_t> text;
  // A pass starts below length and adds one word of at most 7 letters, one mark and one separator,
  // so the buffer never has to grow.
  text.reserve(length + 16);
  bool capital = true;
  std::uint32_t lineLength = 0;
  while (text.size() < length) {
    // Zipf-like: low word numbers are far more frequent.
    const std::uint32_t r = nextRandom(seed) % (kWordCount * kWordCount);
    // Multiplies two numbers below 100 and scales back, which favours small indexes: r = 1234
    // gives 12 * 34 / 100 = 4, the word "a". If either factor is 0, the word is "the".
    const char* word = kWords[r / kWordCount * (r % kWordCount) / kWordCount];
    for (const char* p = word; *p != '\0'; ++p) {
      char c = *p;
      if (capital && p == word) c = static_cast<char>(c - 'a' + 'A');
      text.push_back(static_cast<std::uint8_t>(c));
    }
    capital = false;
    lineLength += static_cast<std::uint32_t>(std::char_traits<char>::length(word)) + 1;
    // One value in 16 ends the sentence, which capitalises the next word, and one adds a comma.
    const std::uint32_t mark = nextRandom(seed) % 16;
    if (mark == 0) {
      text.push_back('.');
      capital = true;
    } else if (mark == 1) {
      text.push_back(',');
    }
    if (lineLength > 64) {
      text.push_back('\n');
      lineLength = 0;
    } else {
      text.push_back(' ');
    }
  }
  // Cuts the overshoot of the last pass, possibly inside a word, so the size is exactly length.
  text.resize(length);
  return text;
}

std::string childSymbols(const model::LinkedContextTree& tree, model::NodeRef node) {
  std::string symbols;
  const model::TreeNode& x = tree.node(node);
  // A lazy node has no linked list to walk, so it yields the same empty string as a node without
  // children.
  if (x.isLazy()) return symbols;
  for (model::NodeRef c = x.firstChild(); c != 0; c = tree.node(c).next) {
    symbols.push_back(static_cast<char>(tree.node(c).symbol()));
  }
  return symbols;
}

}  // namespace kestrel::model_test
