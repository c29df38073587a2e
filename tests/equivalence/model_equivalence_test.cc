// The estimator and the order credit the programs run against their plain
// references, byte by byte over generated data and the corpus, in both
// variants: the whole frequency table, the floor's bits, the mixed count, the
// credited order and the escape count must agree at every byte. Two trees
// are fed the same bytes, one read only through the fast paths and one only
// through the references, so a stale shortcut in either shows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/arithmetic.h"
#include "model/estimator_memo.h"
#include "model/linked_context_tree.h"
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

// What the estimators read of the active contexts must agree: each
// context's counts, head symbol and children (in any order).
::testing::AssertionResult sameViews(const ActiveView& a, const ActiveView& b) {
  if (a.orderCount != b.orderCount || a.rootCount != b.rootCount)
    return ::testing::AssertionFailure() << "order count or root count differs";
  for (std::uint32_t j = 0; j < a.orderCount; ++j) {
    const ContextStats& x = a.contexts[j];
    const ContextStats& y = b.contexts[j];
    if (x.count != y.count || x.childCount != y.childCount || x.winCount != y.winCount ||
        x.wordCount != y.wordCount || (x.wordCount != 0 && x.headSymbol != y.headSymbol)) {
      return ::testing::AssertionFailure() << "active context " << j << " differs";
    }
    std::vector<std::uint32_t> u(x.words, x.words + x.wordCount);
    std::vector<std::uint32_t> v(y.words, y.words + y.wordCount);
    std::sort(u.begin(), u.end());
    std::sort(v.begin(), v.end());
    if (u != v) return ::testing::AssertionFailure() << "children of active context " << j;
  }
  return ::testing::AssertionSuccess();
}

// The tree the programs run, read through the fast paths, against the
// linked tree read through the references, fed the same bytes.
template <class Variant>
void runBoth(const std::vector<std::uint8_t>& data, const Settings& settings, std::uint32_t seed) {
  LinkedContextTree fast;
  LinkedContextTree plain;
  auto memo = std::make_unique<EstimatorMemo>();
  ASSERT_TRUE(fast.init(data.data()));
  ASSERT_TRUE(plain.init(data.data()));
  fast.setLimits(settings.maxOrder, settings.nodeBudget);
  fast.resetActive();
  plain.setLimits(settings.maxOrder, settings.nodeBudget);
  plain.resetActive();
  auto view = std::make_unique<ActiveView>();
  auto plainView = std::make_unique<ActiveView>();
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> plainWords;
  std::int32_t fastEscapes = 1;
  std::int32_t plainEscapes = 1;
  std::mt19937 random(seed);
  FrequencyTable a{};
  FrequencyTable b{};
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    fast.buildLazyChildren();
    fast.clampOrder();
    fast.fillView(*view, words);
    plain.buildLazyChildren();
    plain.clampOrder();
    ASSERT_EQ(fast.orderCount(), plain.orderCount()) << "at byte " << i;
    ASSERT_EQ(fast.nodeCount(), plain.nodeCount()) << "at byte " << i;
    plain.fillView(*plainView, plainWords);
    ASSERT_TRUE(sameViews(*view, *plainView)) << "at byte " << i;
    // The same state under other floors, including very large escape counts.
    if (i % 5 == 0) {
      const auto escapes =
          static_cast<std::int32_t>(1 + random() % (i % 3 == 0 ? 100000000u : 1000u));
      const std::uint32_t index = i + static_cast<std::uint32_t>(random() % 5000);
      const EstimateResult x = estimate<Variant>(*view, escapes, index, a);
      const EstimateResult y = estimateReference<Variant>(plain, escapes, index, b);
      ASSERT_TRUE(sameTable(a, b) && sameResult(x, y)) << "at byte " << i << " escapes " << escapes;
    }
    const EstimateResult x = estimate<Variant>(*view, fastEscapes, i, a, memo.get());
    const EstimateResult y = estimateReference<Variant>(plain, plainEscapes, i, b);
    ASSERT_TRUE(sameTable(a, b) && sameResult(x, y)) << "at byte " << i;
    const std::int32_t fastOrder =
        creditBestContext<Variant>(fast, *view, data[i], x.escapeFloor, fastEscapes, memo.get());
    const std::int32_t plainOrder =
        creditBestContextReference<Variant>(plain, data[i], y.escapeFloor, plainEscapes);
    ASSERT_EQ(fastOrder, plainOrder) << "at byte " << i;
    ASSERT_EQ(fastEscapes, plainEscapes) << "at byte " << i;
    fast.update(data[i], i + 1);
    plain.update(data[i], i + 1);
  }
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
    runBoth<TypeParam>(data, {256, 512u << 16}, 1);
    if (this->HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kestrel::model
