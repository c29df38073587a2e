// Estimator statistics: how often the certified estimator falls back on the
// exact path, how often the weight memo misses and how many of the extended
// variant's weights the double words decline, per file and variant, over
// whole files at the default settings.
//
//   estimator_stats FILE...
//
// Prints one line per file and variant: bytes, fallbacks (count and share of
// the bytes), weight memo misses per byte, extended weights declined (share
// of the contexts mixed), average contexts and terms mixed per byte. The model is the one the
// programs run, without the coder.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "format/header.h"
#include "library/float_mode.h"
#include "model/active_view.h"
#include "model/arithmetic.h"
#include "model/estimator_memo.h"
#include "model/order_credit.h"
#include "model/reference/linked_context_tree.h"
#include "model/symbol_estimator.h"

namespace {

using namespace kestrel::model;

template <class Variant>
void run(const std::string& path, const std::vector<std::uint8_t>& data) {
  LinkedContextTree tree;
  if (!tree.init(data.data())) return;
  tree.setLimits(kestrel::format::kDefaultMaxOrder,
                 kestrel::format::nodeBudgetFor(kestrel::format::kDefaultDictionarySize));
  tree.resetActive();
  auto view = std::make_unique<ActiveView>();
  auto memo = std::make_unique<EstimatorMemo>();
  std::vector<std::uint32_t> words;
  std::int32_t escapeCount = 1;
  FrequencyTable table;
  std::uint64_t contexts = 0;
  std::uint64_t terms = 0;
  const auto length = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t i = 0; i < length; ++i) {
    tree.buildLazyChildren();
    tree.clampOrder();
    tree.fillView(*view, words);
    contexts += view->orderCount;
    terms += words.size();
    const EstimateResult result = estimate<Variant>(*view, escapeCount, i, table, memo.get());
    creditBestContext<Variant>(tree, *view, data[i], result.escapeFloor, escapeCount, memo.get());
    tree.update(data[i], i + 1);
  }
  const double bytes = length == 0 ? 1.0 : static_cast<double>(length);
  std::printf(
      "%-40s %-8s %10u bytes %8llu fallbacks %7.4f%% %8.3f misses/byte %7.4f%% declined %7.1f "
      "contexts %8.1f terms\n",
      path.c_str(), Variant::kName, length, static_cast<unsigned long long>(memo->fallbacks),
      100.0 * static_cast<double>(memo->fallbacks) / bytes,
      static_cast<double>(memo->weightMisses) / bytes,
      100.0 * static_cast<double>(memo->weightDeclines) /
          static_cast<double>(contexts == 0 ? 1 : contexts),
      static_cast<double>(contexts) / bytes, static_cast<double>(terms) / bytes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const kestrel::library::FloatModeScope mode;  // the model's modes while it runs
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (!in && data.empty()) {
      std::fprintf(stderr, "estimator_stats: %s: cannot read\n", argv[a]);
      return 1;
    }
    run<ExtendedPrecision>(argv[a], data);
    run<DoublePrecision>(argv[a], data);
  }
  return 0;
}
