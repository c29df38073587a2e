// Estimator benchmark: the symbol estimator and the order credit alone, on
// the active contexts that real data gives them.
//
// For each of a few corpus files (text, image, object code, spreadsheet) the
// linked tree is run over its first bytes and the views of a window of
// bytes are recorded, children included; each iteration then estimates one
// recorded byte and credits it, as the programs do after the tree's work.
// Everything sits in cache, so this measures arithmetic, not memory waits.
// Time per iteration is time per byte. The counters give the share of bytes
// the certified path handed to the exact one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "library/float_mode.h"
#include "model/active_view.h"
#include "model/arithmetic.h"
#include "model/estimator_memo.h"
#include "model/order_credit.h"
#include "model/reference/estimator_reference.h"
#include "model/reference/linked_context_tree.h"
#include "model/reference/order_credit_reference.h"
#include "model/symbol_estimator.h"

namespace {

using namespace kestrel::model;

struct RecordedContext {
  std::uint32_t firstWord;
  std::uint32_t wordCount;
  std::uint32_t count;
  std::uint16_t childCount;
  std::uint16_t winCount;
  std::uint8_t headSymbol;
};

struct RecordedByte {
  std::uint32_t firstContext;
  std::uint32_t orderCount;
  std::uint32_t rootCount;
  std::int32_t escapeCount;
  std::uint32_t byteIndex;
  std::uint8_t byte;
};

struct Recording {
  std::vector<RecordedByte> bytes;
  std::vector<RecordedContext> contexts;
  std::vector<std::uint32_t> words;
  bool found = false;
};

// Runs the linked tree with the plain estimator and credit over `skip`
// bytes, then records `window` bytes.
template <class Variant>
Recording record(const std::string& name, std::uint32_t skip, std::uint32_t window) {
  Recording r;
  std::ifstream in(std::string(KESTREL_BENCH_CORPUS_DIR) + "/" + name, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < skip + window) return r;
  r.found = true;
  LinkedContextTree tree;
  tree.init(data.data());
  tree.setLimits(256, 512u << 16);
  tree.resetActive();
  auto view = std::make_unique<ActiveView>();
  std::vector<std::uint32_t> words;
  std::int32_t escapeCount = 1;
  FrequencyTable table;
  for (std::uint32_t i = 0; i < skip + window; ++i) {
    tree.buildLazyChildren();
    tree.clampOrder();
    if (i >= skip) {
      tree.fillView(*view, words);
      r.bytes.push_back({static_cast<std::uint32_t>(r.contexts.size()), view->orderCount,
                         view->rootCount, escapeCount, i, data[i]});
      for (std::uint32_t j = 0; j < view->orderCount; ++j) {
        const ContextStats& x = view->contexts[j];
        r.contexts.push_back({static_cast<std::uint32_t>(r.words.size()), x.wordCount, x.count,
                              x.childCount, x.winCount, x.headSymbol});
        r.words.insert(r.words.end(), x.words, x.words + x.wordCount);
      }
    }
    const EstimateResult result = estimateReference<Variant>(tree, escapeCount, i, table);
    creditBestContextReference<Variant>(tree, data[i], result.escapeFloor, escapeCount);
    tree.update(data[i], i + 1);
  }
  return r;
}

void replay(const Recording& r, const RecordedByte& b, ActiveView& view) {
  view.orderCount = b.orderCount;
  view.rootCount = b.rootCount;
  for (std::uint32_t j = 0; j < b.orderCount; ++j) {
    const RecordedContext& x = r.contexts[b.firstContext + j];
    view.contexts[j] = {
        r.words.data() + x.firstWord, x.wordCount, x.count, x.childCount, x.winCount, x.headSymbol};
  }
}

template <class Variant>
void BM_Estimate(benchmark::State& state, const char* name, std::uint32_t skip,
                 std::uint32_t window) {
  const kestrel::library::FloatModeScope mode;  // the model's modes while it runs
  const Recording r = record<Variant>(name, skip, window);
  if (!r.found) {
    state.SkipWithError("corpus file missing");
    return;
  }
  auto view = std::make_unique<ActiveView>();
  auto memo = std::make_unique<EstimatorMemo>();
  FrequencyTable table;
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordedByte& b = r.bytes[i];
    replay(r, b, *view);  // a few stores per context
    const EstimateResult result =
        estimate<Variant>(*view, b.escapeCount, b.byteIndex, table, memo.get());
    benchmark::DoNotOptimize(bestContext<Variant>(*view, b.byte, result.escapeFloor, memo.get()));
    if (++i == r.bytes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fallback%"] =
      100.0 * static_cast<double>(memo->fallbacks) / static_cast<double>(memo->estimates);
}

void BM_EstimateExtended(benchmark::State& state, const char* name, std::uint32_t skip,
                         std::uint32_t window) {
  BM_Estimate<ExtendedPrecision>(state, name, skip, window);
}
void BM_EstimateDouble(benchmark::State& state, const char* name, std::uint32_t skip,
                       std::uint32_t window) {
  BM_Estimate<DoublePrecision>(state, name, skip, window);
}

#define KESTREL_ESTIMATOR_BENCH(file, skip, window)                             \
  BENCHMARK_CAPTURE(BM_EstimateExtended, file##_extended, #file, skip, window); \
  BENCHMARK_CAPTURE(BM_EstimateDouble, file##_double, #file, skip, window)

KESTREL_ESTIMATOR_BENCH(book1, 200000, 20000);
KESTREL_ESTIMATOR_BENCH(pic, 200000, 4000);
KESTREL_ESTIMATOR_BENCH(obj2, 100000, 10000);

}  // namespace

BENCHMARK_MAIN();
