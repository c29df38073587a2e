// Model benchmark: one byte's model work on a realistic tree.
//
// The model first learns the first 100 KB of a text (book1 when the corpus is
// there, else generated English-like text); each iteration then does one
// byte's work as the programs do it, coder left out: buildLazyChildren,
// clampOrder, estimate, pickCell, learn, creditBestContext, update. The tree
// keeps growing over the timed bytes, as it would in a run; every 64 KiB the
// model is rebuilt, untimed, so the bytes measured always follow the first
// 100 KB. Time per iteration is time per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "format/header.h"
#include "library/float_mode.h"
#include "model/arithmetic.h"
#include "model/byte_model.h"

namespace {

using kestrel::format::CompressedHeader;
using kestrel::model::ByteModel;

constexpr std::uint32_t kWarmBytes = 100 * 1024;
constexpr std::uint32_t kTimedWindow = 64 * 1024;

std::vector<std::uint8_t> generatedText(std::size_t length) {
  static const char* const kWords[] = {
      "the",   "of",    "and",    "to",        "a",     "in",     "that",    "it",     "was",
      "he",    "for",   "on",     "her",       "with",  "his",    "had",     "she",    "at",
      "be",    "not",   "farmer", "said",      "would", "little", "evening", "before", "upon",
      "could", "there", "which",  "Bathsheba", "Oak",   "sheep",  "road"};
  constexpr std::uint32_t kCount = sizeof kWords / sizeof kWords[0];
  std::vector<std::uint8_t> text;
  std::uint32_t seed = 2024;
  while (text.size() < length) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t r = (seed >> 8) % (kCount * kCount);
    for (const char* p = kWords[r / kCount * (r % kCount) / kCount]; *p != '\0'; ++p)
      text.push_back(*p);
    text.push_back((seed >> 4) % 11 == 0 ? '\n' : ' ');
  }
  return text;
}

struct BenchText {
  std::vector<std::uint8_t> bytes;
  const char* source;
};

const BenchText& benchText() {
  static const BenchText text = [] {
    std::ifstream in(KESTREL_BENCH_CORPUS, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.size() >= kWarmBytes + kTimedWindow) return BenchText{std::move(bytes), "corpus"};
    return BenchText{generatedText(kWarmBytes + kTimedWindow), "generated text"};
  }();
  return text;
}

template <class Variant>
void codeByte(ByteModel<Variant>& model, const std::uint8_t* data, std::uint32_t i) {
  model.predict(i);
  model.learnFlag(data[i] == model.table().mps);
  model.learn(data[i], i + 1);
}

template <class Variant>
std::unique_ptr<ByteModel<Variant>> warmModel(const std::uint8_t* data) {
  auto model = std::make_unique<ByteModel<Variant>>();
  const CompressedHeader settings{};  // the encoder's default order and dictionary
  if (!model->setUp(data, settings.maxOrder,
                    kestrel::format::nodeBudgetFor(settings.dictionarySize)))
    return nullptr;
  for (std::uint32_t i = 0; i < kWarmBytes; ++i) codeByte(*model, data, i);
  return model;
}

template <class Variant>
void BM_ModelByte(benchmark::State& state) {
  const kestrel::library::FloatModeScope mode;  // the model's modes while it runs
  const BenchText& text = benchText();
  const std::uint8_t* data = text.bytes.data();
  auto model = warmModel<Variant>(data);
  if (!model) {
    state.SkipWithError("no memory for the model");
    return;
  }
  std::uint32_t i = kWarmBytes;
  for (auto _ : state) {
    if (i == kWarmBytes + kTimedWindow) {
      state.PauseTiming();
      model = warmModel<Variant>(data);
      i = kWarmBytes;
      state.ResumeTiming();
    }
    codeByte(*model, data, i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(text.source);
}

BENCHMARK(BM_ModelByte<kestrel::model::ExtendedPrecision>)
    ->Name("ModelByte/extended")
    ->MinTime(2.0);
BENCHMARK(BM_ModelByte<kestrel::model::DoublePrecision>)->Name("ModelByte/double")->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
