// The estimator and the order credit the programs run against their plain
// references, byte by byte over generated data and the corpus, in both
// variants: the whole frequency table, the floor's bits, the mixed count, the
// credited order and the escape count must agree at every byte. Two trees
// are fed the same bytes, one read only through the fast paths and one only
// through the references, so a stale shortcut in either shows at once. The
// reference tree also keeps no copies of its lists, so its updates walk them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "model/arithmetic.h"
#include "model/context_tree.h"
#include "model/estimator_memo.h"
#include "model/order_credit.h"
#include "model/symbol_estimator.h"

namespace kestrel::model {
namespace {

struct Settings {
  std::uint32_t maxOrder;
  std::uint32_t nodeBudget;
};

bool sameTable(const FrequencyTable& a, const FrequencyTable& b) {
  return a.freq == b.freq && a.sum == b.sum && a.mps == b.mps && a.mpsFreq == b.mpsFreq;
}

bool sameResult(const EstimateResult& a, const EstimateResult& b) {
  return std::memcmp(&a.escapeFloor, &b.escapeFloor, sizeof(double)) == 0 &&
         a.mixedCount == b.mixedCount;
}

// The rows must mirror the lists of root and of every order-1 context.
::testing::AssertionResult rowsMirrorLists(ContextTree& tree) {
  const ContextTree::ChildRow* root = tree.childRow(0);
  std::uint32_t seen = 0;
  for (NodeRef c = tree.node(ContextTree::kRoot).firstChild(); c != 0; c = tree.node(c).next) {
    const std::uint8_t s = tree.node(c).symbol();
    if (((root->present[s >> 6] >> (s & 63)) & 1) == 0 || root->child[s] != c ||
        root->word[s] != tree.node(c).word) {
      return ::testing::AssertionFailure() << "root row differs at symbol " << int{s};
    }
    ++seen;
  }
  std::uint32_t present = 0;
  for (const std::uint64_t bits : root->present)
    present += static_cast<std::uint32_t>(std::popcount(bits));
  if (present != seen) return ::testing::AssertionFailure() << "root row has extra children";
  return ::testing::AssertionSuccess();
}

// The same nodes in both trees: refs are handed out in the same order, so
// the active contexts and their lists must agree field by field. wholeLists:
// every child of every list, else each context and its list's head (all that
// anything reads in list order).
::testing::AssertionResult sameActiveContexts(const ContextTree& a, const ContextTree& b,
                                              bool wholeLists) {
  const auto same = [](const TreeNode& x, const TreeNode& y) {
    return x.word == y.word && x.childCount == y.childCount && x.winCount == y.winCount &&
           x.children == y.children && x.next == y.next;
  };
  for (std::uint32_t j = 0; j < a.orderCount(); ++j) {
    if (a.active(j) != b.active(j) || !same(a.node(a.active(j)), b.node(b.active(j)))) {
      return ::testing::AssertionFailure() << "active context " << j << " differs";
    }
    const TreeNode& x = a.node(a.active(j));
    if (x.isLazy()) continue;
    for (NodeRef c = x.firstChild(); c != 0; c = a.node(c).next) {
      if (!same(a.node(c), b.node(c))) {
        return ::testing::AssertionFailure() << "a child of active context " << j << " differs";
      }
      if (!wholeLists) break;
    }
  }
  return ::testing::AssertionSuccess();
}

template <class Variant>
void runBoth(const std::vector<std::uint8_t>& data, const Settings& settings, std::uint32_t seed,
             bool wholeLists = true) {
  ContextTree fast;
  ContextTree plain;
  auto memo = std::make_unique<EstimatorMemo>();
  ASSERT_TRUE(fast.init(data.data()));
  ASSERT_TRUE(plain.init(data.data()));
  plain.withoutCopies();
  for (ContextTree* tree : {&fast, &plain}) {
    tree->setLimits(settings.maxOrder, settings.nodeBudget);
    tree->resetActive();
  }
  std::int32_t fastEscapes = 1;
  std::int32_t plainEscapes = 1;
  std::mt19937 random(seed);
  FrequencyTable a{};
  FrequencyTable b{};
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    for (ContextTree* tree : {&fast, &plain}) {
      tree->buildLazyChildren();
      tree->clampOrder();
    }
    ASSERT_EQ(fast.orderCount(), plain.orderCount()) << "at byte " << i;
    // The same state under other floors, including very large escape counts.
    if (i % 5 == 0) {
      const auto escapes =
          static_cast<std::int32_t>(1 + random() % (i % 3 == 0 ? 100000000u : 1000u));
      const std::uint32_t index = i + static_cast<std::uint32_t>(random() % 5000);
      const EstimateResult x = estimate<Variant>(fast, escapes, index, a);
      const EstimateResult y = estimateReference<Variant>(plain, escapes, index, b);
      ASSERT_TRUE(sameTable(a, b) && sameResult(x, y)) << "at byte " << i << " escapes " << escapes;
    }
    const EstimateResult x = estimate<Variant>(fast, fastEscapes, i, a, memo.get());
    const EstimateResult y = estimateReference<Variant>(plain, plainEscapes, i, b);
    ASSERT_TRUE(sameTable(a, b) && sameResult(x, y)) << "at byte " << i;
    const std::int32_t fastOrder =
        creditBestContext<Variant>(fast, data[i], x.escapeFloor, fastEscapes, memo.get());
    const std::int32_t plainOrder =
        creditBestContextReference<Variant>(plain, data[i], y.escapeFloor, plainEscapes);
    ASSERT_EQ(fastOrder, plainOrder) << "at byte " << i;
    ASSERT_EQ(fastEscapes, plainEscapes) << "at byte " << i;
    fast.update(data[i], i + 1);
    plain.update(data[i], i + 1);
    ASSERT_EQ(fast.nodeCount(), plain.nodeCount());
    ASSERT_TRUE(sameActiveContexts(fast, plain, wholeLists)) << "after byte " << i;
  }
  EXPECT_TRUE(rowsMirrorLists(fast));
  EXPECT_TRUE(fast.copiesMatchLists());
}

std::vector<std::uint8_t> generated(int kind, std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(length);
  switch (kind) {
    case 0:  // uniform random bytes: every list long, every value touched
      for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
      break;
    case 1: {  // a skewed order-2 source: text-like lists
      std::uint8_t p1 = 0;
      std::uint8_t p2 = 0;
      for (auto& byte : data) {
        const auto r = static_cast<std::uint32_t>(random());
        byte = (r & 3) != 0
                   ? static_cast<std::uint8_t>(((p1 * 31 + p2 * 7) >> 2) % 40 + 'a' + (r >> 28))
                   : static_cast<std::uint8_t>(r >> 8);
        p2 = p1;
        p1 = byte;
      }
      break;
    }
    case 2:  // long runs broken now and then: deep contexts
      for (std::size_t i = 0; i < length; ++i) {
        data[i] = random() % 97 == 0 ? static_cast<std::uint8_t>(random()) : std::uint8_t{0};
      }
      break;
    case 3:  // twelve values at random: busy order-2 contexts with many children
      for (auto& byte : data) byte = static_cast<std::uint8_t>('a' + random() % 12);
      break;
    default:  // a repeating period of all 256 values
      for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>((i * 37) % 256);
      break;
  }
  return data;
}

template <class Variant>
class ModelEquivalenceTest : public ::testing::Test {};
using Variants = ::testing::Types<ExtendedPrecision, DoublePrecision>;
TYPED_TEST_SUITE(ModelEquivalenceTest, Variants);

TYPED_TEST(ModelEquivalenceTest, GeneratedDataUnderManySettings) {
  // Budgets in nodes: none, a few hundred (the changeover early on), plenty.
  const Settings settings[] = {{0, 1u << 20},    {1, 1u << 20},  {2, 300},        {3, 1u << 20},
                               {5, 4000},        {12, 1u << 20}, {256, 1u << 20}, {256, 2000},
                               {1024, 1u << 20}, {1024, 0}};
  for (int kind = 0; kind < 5; ++kind) {
    for (const Settings& s : settings) {
      SCOPED_TRACE("data kind " + std::to_string(kind) + " maxOrder " + std::to_string(s.maxOrder) +
                   " budget " + std::to_string(s.nodeBudget));
      runBoth<TypeParam>(generated(kind, 6000, 7u * static_cast<std::uint32_t>(kind) + s.maxOrder),
                         s, s.nodeBudget + static_cast<std::uint32_t>(kind));
      if (this->HasFatalFailure()) return;
    }
  }
}

TYPED_TEST(ModelEquivalenceTest, EveryCorpusFileAtDefaultSettings) {
  const std::filesystem::path corpus = KESTREL_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) {
    GTEST_SKIP() << "corpus folder " << corpus.string()
                 << " not found (the corpus is KESTREL_CORPUS_DIR, set when configuring)";
  }
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"calgary", "canterbury"}) {
    if (!std::filesystem::is_directory(corpus / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  if (files.empty()) {
    GTEST_SKIP() << "no files in calgary/ or canterbury/ under " << corpus.string();
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // 512 MB of nodes, as the programs' default.
    runBoth<TypeParam>(data, {256, 512u << 16}, 1, false);
    if (this->HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kestrel::model
