// The model the programs run against its plain reference, byte by byte over
// generated data and the corpus, in both variants: the compact ContextTree
// read through estimate and creditBestContext on its view, against the
// linked tree read through estimateReference and
// creditBestContextReference. At every byte the whole frequency table, the
// floor's bits, the mixed count, the credited order, the escape count,
// nodeCount, orderCount and the views must agree; the logical state of every
// active context and its children (counts, childCount, winCount, lazy flags
// and positions, head symbols) too, at every byte or every few. Hints given
// at random and compactions forced at chosen bytes must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "model/arithmetic.h"
#include "model/context_tree.h"
#include "model/estimator_memo.h"
#include "model/order_credit.h"
#include "model/reference/context_tree_probe.h"
#include "model/reference/estimator_reference.h"
#include "model/reference/linked_context_tree.h"
#include "model/reference/order_credit_reference.h"
#include "model/reference/tree_snapshot.h"
#include "model/symbol_estimator.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

struct Settings {
  std::uint32_t maxOrder;
  std::uint32_t nodeBudget;
};

// How closely a run is watched beyond the tables and orders of every byte.
struct Watch {
  std::uint32_t stateEvery = 1;       // snapshot every active context every k bytes
  std::uint32_t compactEvery = 0;     // force a compaction every k bytes; 0: never
  std::uint32_t storageEvery = 4096;  // check the compact storage every k bytes
};

bool sameTable(const FrequencyTable& a, const FrequencyTable& b) {
  return a.freq == b.freq && a.sum == b.sum && a.mps == b.mps && a.mpsFreq == b.mpsFreq;
}

bool sameResult(const EstimateResult& a, const EstimateResult& b) {
  return std::memcmp(&a.escapeFloor, &b.escapeFloor, sizeof(double)) == 0 &&
         a.mixedCount == b.mixedCount;
}

// What the estimators read of the active contexts must agree: each
// context's counts, head symbol and children (in any order, each symbol
// once). `seen` is scratch that lasts the run.
struct SeenWords {
  std::array<std::uint32_t, 256> word{};
  std::array<std::uint32_t, 256> stamp{};
  std::uint32_t now = 0;
};

::testing::AssertionResult sameViews(const ActiveView& a, const ActiveView& b, SeenWords& seen) {
  if (a.orderCount != b.orderCount || a.rootCount != b.rootCount)
    return ::testing::AssertionFailure() << "order count or root count differs";
  for (std::uint32_t j = 0; j < a.orderCount; ++j) {
    const ContextStats& x = a.contexts[j];
    const ContextStats& y = b.contexts[j];
    if (x.count != y.count || x.childCount != y.childCount || x.winCount != y.winCount ||
        x.wordCount != y.wordCount || (x.wordCount != 0 && x.headSymbol != y.headSymbol)) {
      return ::testing::AssertionFailure() << "active context " << j << " differs";
    }
    ++seen.now;
    for (std::uint32_t t = 0; t < x.wordCount; ++t) {
      const std::uint8_t s = symbolOf(x.words[t]);
      if (seen.stamp[s] == seen.now)
        return ::testing::AssertionFailure() << "symbol twice in active context " << j;
      seen.stamp[s] = seen.now;
      seen.word[s] = x.words[t];
    }
    for (std::uint32_t t = 0; t < y.wordCount; ++t) {
      const std::uint8_t s = symbolOf(y.words[t]);
      if (seen.stamp[s] != seen.now || seen.word[s] != y.words[t])
        return ::testing::AssertionFailure() << "children of active context " << j;
    }
    // Counts by symbol, where given, are the children's.
    if (x.dense != nullptr) {
      for (std::uint32_t s = 0; s < 256; ++s) {
        const std::uint32_t want = seen.stamp[s] == seen.now ? countOf(seen.word[s]) : 0;
        if (x.dense[s] != want) {
          return ::testing::AssertionFailure()
                 << "count by symbol " << s << " of active context " << j;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

bool sameChild(const ChildSnapshot& a, const ChildSnapshot& b) {
  return a.symbol == b.symbol && a.count == b.count && a.lazy == b.lazy &&
         (!a.lazy || a.lazyPosition == b.lazyPosition);
}

::testing::AssertionResult sameContext(ContextSnapshot a, ContextSnapshot b) {
  if (a.overflow != b.overflow || a.symbol != b.symbol || a.count != b.count ||
      a.childCount != b.childCount || a.winCount != b.winCount || a.lazy != b.lazy ||
      (a.lazy && a.lazyPosition != b.lazyPosition)) {
    return ::testing::AssertionFailure()
           << "fields differ: count " << a.count << "/" << b.count << " childCount " << a.childCount
           << "/" << b.childCount << " winCount " << a.winCount << "/" << b.winCount << " lazy "
           << a.lazy << "/" << b.lazy << " overflow " << a.overflow << "/" << b.overflow;
  }
  if (a.hasHead != b.hasHead || (a.hasHead && a.headSymbol != b.headSymbol))
    return ::testing::AssertionFailure() << "head symbol differs";
  const auto bySymbol = [](const ChildSnapshot& x, const ChildSnapshot& y) {
    return x.symbol < y.symbol;
  };
  std::sort(a.children.begin(), a.children.end(), bySymbol);
  std::sort(b.children.begin(), b.children.end(), bySymbol);
  if (!std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end(),
                  sameChild)) {
    return ::testing::AssertionFailure() << "children differ";
  }
  return ::testing::AssertionSuccess();
}

// The tree the programs run, read through the fast paths, against the
// linked tree read through the references, fed the same bytes.
template <class Variant>
void runBoth(const std::vector<std::uint8_t>& data, const Settings& settings, std::uint32_t seed,
             const Watch& watch = {}) {
  ContextTree compact;
  LinkedContextTree plain;
  auto memo = std::make_unique<EstimatorMemo>();
  // As the programs set up: the limits first, which size the reservation.
  compact.setLimits(settings.maxOrder, settings.nodeBudget);
  ASSERT_TRUE(compact.init(data.data()));
  compact.resetActive();
  ASSERT_TRUE(plain.init(data.data()));
  plain.setLimits(settings.maxOrder, settings.nodeBudget);
  plain.resetActive();
  auto view = std::make_unique<ActiveView>();
  auto plainView = std::make_unique<ActiveView>();
  std::vector<std::uint32_t> plainWords;
  SeenWords seen;
  std::int32_t fastEscapes = 1;
  std::int32_t plainEscapes = 1;
  std::mt19937 random(seed);
  FrequencyTable a{};
  FrequencyTable b{};
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    if (watch.compactEvery != 0 && i % watch.compactEvery == 0) ContextTreeProbe::compact(compact);
    if (i % watch.storageEvery == 0) {
      ASSERT_TRUE(ContextTreeProbe::storageIsSound(compact)) << "at byte " << i;
    }
    compact.buildLazyChildren();
    compact.clampOrder();
    compact.fillView(*view);
    plain.buildLazyChildren();
    plain.clampOrder();
    ASSERT_EQ(compact.orderCount(), plain.orderCount()) << "at byte " << i;
    ASSERT_EQ(compact.nodeCount(), plain.nodeCount()) << "at byte " << i;
    plain.fillView(*plainView, plainWords);
    ASSERT_TRUE(sameViews(*view, *plainView, seen)) << "at byte " << i;
    const bool watched = i % watch.stateEvery == 0;
    if (watched) {
      for (std::uint32_t j = 0; j < compact.orderCount(); ++j) {
        ASSERT_TRUE(sameContext(ContextTreeProbe::snapshot(compact, j), plain.snapshot(j)))
            << "at byte " << i << " order " << j;
      }
    }
    // The encoder hints with the byte before estimating, the decoder with
    // the mps after; a hint for another symbol, or none, is as good.
    const std::uint32_t hint = random() % 4;
    if (hint == 1) compact.prefetchChildren(data[i]);
    if (hint == 2) compact.prefetchChildren(static_cast<std::uint8_t>(random()));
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
    if (hint == 3) compact.prefetchChildren(a.mps);
    // The programs' credit reads the children the tree found; the others
    // look the byte up themselves.
    if (random() % 2 == 0) compact.matchChildren(data[i], *view);
    const std::int32_t fastOrder =
        creditBestContext<Variant>(compact, *view, data[i], x.escapeFloor, fastEscapes, memo.get());
    const std::int32_t plainOrder =
        creditBestContextReference<Variant>(plain, data[i], y.escapeFloor, plainEscapes);
    ASSERT_EQ(fastOrder, plainOrder) << "at byte " << i;
    ASSERT_EQ(fastEscapes, plainEscapes) << "at byte " << i;
    const std::uint32_t depth = compact.orderCount();
    compact.update(data[i], i + 1);
    plain.update(data[i], i + 1);
    ASSERT_EQ(compact.nodeCount(), plain.nodeCount()) << "after byte " << i;
    ASSERT_EQ(compact.orderCount(), plain.orderCount()) << "after byte " << i;
    if (watched) {
      // Every entry the walk wrote, the overflow node and lazy children
      // among them, before the next byte builds anything.
      for (std::uint32_t j = 0; j <= depth; ++j) {
        ASSERT_TRUE(sameContext(ContextTreeProbe::snapshot(compact, j), plain.snapshot(j)))
            << "after byte " << i << " entry " << j;
      }
    }
  }
  ASSERT_TRUE(ContextTreeProbe::storageIsSound(compact));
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
TYPED_TEST_SUITE(ModelEquivalenceTest, Variants, model_test::VariantName);

// Budgets in nodes: none, a few hundred (the changeover early on), plenty.
constexpr Settings kManySettings[] = {
    {0, 1u << 20},  {1, 1u << 20},   {2, 300},    {3, 1u << 20},    {5, 4000},
    {12, 1u << 20}, {256, 1u << 20}, {256, 2000}, {1024, 1u << 20}, {1024, 0}};

template <class Variant>
void runGenerated(std::size_t length, std::uint32_t seedBase) {
  for (int kind = 0; kind < 5; ++kind) {
    for (const Settings& s : kManySettings) {
      SCOPED_TRACE("data kind " + std::to_string(kind) + " maxOrder " + std::to_string(s.maxOrder) +
                   " budget " + std::to_string(s.nodeBudget));
      const auto seed = seedBase + 7u * static_cast<std::uint32_t>(kind) + s.maxOrder;
      runBoth<Variant>(generated(kind, length, seed), s, s.nodeBudget + seed);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every shape of data under every setting, short enough for every build
// (the sanitizers and the emulator included); the long tier runs longer
// data of other seeds.
TYPED_TEST(ModelEquivalenceTest, GeneratedDataUnderManySettings) {
  runGenerated<TypeParam>(2000, 0);
}

// Compactions at every byte and every few bytes, while records move,
// lazy children are built and the budget runs out.
TYPED_TEST(ModelEquivalenceTest, ForcedCompactionsChangeNothing) {
  const struct {
    int kind;
    Settings settings;
    std::uint32_t every;
  } cases[] = {{1, {256, 1u << 20}, 1},  {0, {4, 1u << 20}, 1}, {3, {1024, 3000}, 1},
               {2, {1024, 1u << 20}, 3}, {1, {6, 5000}, 7},     {4, {2, 1u << 20}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("data kind " + std::to_string(c.kind) + " maxOrder " +
                 std::to_string(c.settings.maxOrder) + " every " + std::to_string(c.every));
    runBoth<TypeParam>(generated(c.kind, 5000, 3u + c.every), c.settings, c.every,
                       {1, c.every, 64});
    if (this->HasFatalFailure()) return;
  }
}

// The long tier: the same with three times the data, and the runs below.
template <class Variant>
class ModelEquivalenceLongTest : public ::testing::Test {};
TYPED_TEST_SUITE(ModelEquivalenceLongTest, Variants, model_test::VariantName);

TYPED_TEST(ModelEquivalenceLongTest, LongerGeneratedDataUnderManySettings) {
  runGenerated<TypeParam>(6000, 1000);
}

// About a megabyte under budgets of 0, 1 and 2 MiB of nodes, and at the
// orders 0, 1 and 1024: the changeover to saturation, then a long saturated
// run in which only counts move. One case per test, so that they run side by
// side.
enum class Source { kText, kMixed };

struct MegabyteCase {
  const char* name;
  Source source;
  Settings settings;
  Watch watch;
};

constexpr std::uint32_t kNodesPerMiB = 65536;
constexpr MegabyteCase kMegabyteCases[] = {
    {"text_m0", Source::kText, {256, 0}, {13, 0, 1u << 16}},
    {"text_m1", Source::kText, {256, 1 * kNodesPerMiB}, {13, 0, 1u << 16}},
    {"text_m2", Source::kText, {256, 2 * kNodesPerMiB}, {13, 0, 1u << 16}},
    {"mixed_m1_o1024", Source::kMixed, {1024, 1 * kNodesPerMiB}, {13, 99991, 1u << 16}},
    {"mixed_o1", Source::kMixed, {1, 512 * kNodesPerMiB}, {13, 0, 1u << 16}},
    {"mixed_o0", Source::kMixed, {0, 512 * kNodesPerMiB}, {13, 0, 1u << 16}},
};

// Both variants of one case or one file: the parameter names which.
template <class Param>
struct VariantCase {
  bool extended;
  Param param;
};

template <class Param, class Run>
void inVariant(const VariantCase<Param>& c, Run run) {
  if (c.extended) {
    run(ExtendedPrecision{}, c.param);
  } else {
    run(DoublePrecision{}, c.param);
  }
}

template <class Param>
std::vector<VariantCase<Param>> inBothVariants(const std::vector<Param>& params) {
  std::vector<VariantCase<Param>> cases;
  for (const bool extended : {true, false}) {
    for (const Param& p : params) cases.push_back({extended, p});
  }
  return cases;
}

template <class Param>
std::string variantPrefix(const VariantCase<Param>& c) {
  return std::string(c.extended ? ExtendedPrecision::kName : DoublePrecision::kName) + "_";
}

const char* describe(const MegabyteCase& c) { return c.name; }
const std::string& describe(const std::string& file) { return file; }

// What CTest's names show of a case.
template <class Param>
void PrintTo(const VariantCase<Param>& c, std::ostream* os) {
  *os << variantPrefix(c) << describe(c.param);
}

class MegabyteLongTest : public ::testing::TestWithParam<VariantCase<MegabyteCase>> {};

TEST_P(MegabyteLongTest, UnderBudgetsThatRunOut) {
  inVariant(GetParam(), [](auto variant, const MegabyteCase& c) {
    using Variant = decltype(variant);
    const std::vector<std::uint8_t> data = c.source == Source::kText
                                               ? model_test::englishLikeText(1u << 20, 29)
                                               : generated(1, 1u << 20, 31);
    runBoth<Variant>(data, c.settings, 5, c.watch);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, MegabyteLongTest,
    ::testing::ValuesIn(inBothVariants(std::vector<MegabyteCase>(std::begin(kMegabyteCases),
                                                                 std::end(kMegabyteCases)))),
    [](const auto& info) { return variantPrefix(info.param) + info.param.param.name; });

// Every corpus file at the programs' default settings, one file per test.
std::filesystem::path corpusDir() { return KESTREL_CORPUS_DIR; }

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"calgary", "canterbury"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir() / folder, error)) {
      if (entry.is_regular_file())
        files.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  std::sort(files.begin(), files.end());
  // No corpus: one case that skips and says why.
  if (files.empty()) files.emplace_back();
  return files;
}

class CorpusEquivalenceLongTest : public ::testing::TestWithParam<VariantCase<std::string>> {};

TEST_P(CorpusEquivalenceLongTest, AtDefaultSettings) {
  inVariant(GetParam(), [](auto variant, const std::string& name) {
    using Variant = decltype(variant);
    if (name.empty()) {
      GTEST_SKIP() << "no files in calgary/ or canterbury/ under " << corpusDir().string()
                   << " (the corpus is KESTREL_CORPUS_DIR, set when configuring)";
    }
    std::ifstream in(corpusDir() / name, std::ios::binary);
    ASSERT_TRUE(in) << "can't read " << (corpusDir() / name).string();
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // 512 MB of nodes, as the programs' default; the state every 61 bytes.
    runBoth<Variant>(data, {256, 512u << 16}, 1, {61, 0, 1u << 17});
  });
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusEquivalenceLongTest,
                         ::testing::ValuesIn(inBothVariants(corpusFiles())), [](const auto& info) {
                           std::string name =
                               variantPrefix(info.param) +
                               (info.param.param.empty() ? "no_corpus" : info.param.param);
                           for (char& c : name) {
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kestrel::model
