// Arithmetic benchmark: SoftExtended against the x87 unit's long double.
//
// Each iteration applies one operation to 1024 operand pairs of the model's
// kind (counts, stored weights and masses, running totals), independent of
// one another: the per-operation figure ("op") is throughput. "chained sum"
// adds the 1024 values into one accumulator, as the estimator's total does,
// and so measures latency. The x87 half is built on x86 only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/soft_extended.h"

namespace {

using kestrel::model::SoftExtended;

constexpr int kPairs = 1024;

template <class W>
struct Operands {
  std::vector<W> a;
  std::vector<W> b;
};

// Totals and terms in [2^-12, 2^9] against masses and weights in [2^-30, 1].
template <class W>
const Operands<W>& operands() {
  static const Operands<W> values = [] {
    Operands<W> x;
    std::uint64_t seed = 2024;
    const auto next = [&seed] {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      return static_cast<std::uint32_t>(seed >> 33);
    };
    for (int i = 0; i < kPairs; ++i) {
      const W count = W(next() % 65536 + 1);
      const W total = count / W(next() % 1000 + 7);
      const double stored = static_cast<double>(W(next() % 1000 + 1) / W(next() % 100000 + 1000));
      x.a.push_back(total);
      x.b.push_back(W(stored));
    }
    return x;
  }();
  return values;
}

template <class W, class Operation>
void throughput(benchmark::State& state, Operation operation) {
  const Operands<W>& x = operands<W>();
  std::vector<decltype(operation(x.a[0], x.b[0]))> out(kPairs);
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) out[i] = operation(x.a[i], x.b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class W>
void chainedSum(benchmark::State& state) {
  const Operands<W>& x = operands<W>();
  for (auto _ : state) {
    W total = W(0);
    for (int i = 0; i < kPairs; ++i) total = total + x.b[i];
    benchmark::DoNotOptimize(total);
  }
  state.counters["op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class W>
void registerAll(const char* name) {
  const std::string prefix = name;
  benchmark::RegisterBenchmark((prefix + "/sum").c_str(), [](benchmark::State& s) {
    throughput<W>(s, [](W a, W b) { return a + b; });
  });
  benchmark::RegisterBenchmark((prefix + "/product").c_str(), [](benchmark::State& s) {
    throughput<W>(s, [](W a, W b) { return a * b; });
  });
  benchmark::RegisterBenchmark((prefix + "/quotient").c_str(), [](benchmark::State& s) {
    throughput<W>(s, [](W a, W b) { return a / b; });
  });
  benchmark::RegisterBenchmark((prefix + "/to_double").c_str(), [](benchmark::State& s) {
    throughput<W>(s, [](W a, W) { return static_cast<double>(a); });
  });
  benchmark::RegisterBenchmark((prefix + "/chained_sum").c_str(), chainedSum<W>);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__x86_64__) || defined(__i386__)
  // The extended variant's mode: all exceptions masked, 64-bit significand,
  // round to nearest.
  const std::uint16_t controlWord = 0x137F;
  asm volatile("fldcw %0" : : "m"(controlWord));
  registerAll<long double>("x87");
#endif
  registerAll<SoftExtended>("soft");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
