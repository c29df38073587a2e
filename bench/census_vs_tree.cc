// census_vs_tree FILE [TOP]: kes's census of FILE's substrings against the
// tree itself. Prints, for several orders up to TOP (default 16), the node
// count the census predicts for the whole input, the count of the tree
// alone (budget 4095 MiB) and their ratio, then the seconds each took.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "format/header.h"
#include "programs/context_census.h"
#include "programs/tree_sampler.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: census_vs_tree FILE [TOP]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const auto top = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 16);
  const auto length = static_cast<std::uint32_t>(input.size());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const kestrel::programs::CensusResult census =
      kestrel::programs::takeContextCensus(input.data(), input.size(), top);
  const Clock::time_point censusDone = Clock::now();
  kestrel::programs::TreeSampler tree;
  if (input.empty() ||
      !tree.start(input.data(), length, top, kestrel::format::nodeBudgetFor(4095))) {
    std::fprintf(stderr, "census_vs_tree: no input or no memory\n");
    return 1;
  }
  if (tree.advanceTo(length) < length) {
    std::fprintf(stderr, "census_vs_tree: the tree filled 4095 MiB\n");
    return 1;
  }
  const std::vector<std::uint64_t> counts = tree.nodeCountsByOrder();
  const Clock::time_point treeDone = Clock::now();
  std::printf("order\tcensus\ttree\tratio\n");
  for (const std::uint32_t k : {2u, 4u, 8u, 12u, 16u, 24u, 32u, 64u, 128u, 256u}) {
    if (k > top) break;
    std::printf("%u\t%llu\t%llu\t%.4f\n", k, static_cast<unsigned long long>(census.atEnd[k]),
                static_cast<unsigned long long>(counts[k]),
                static_cast<double>(census.atEnd[k]) / static_cast<double>(counts[k]));
  }
  std::printf("seconds\t%.2f\t%.2f\n", std::chrono::duration<double>(censusDone - start).count(),
              std::chrono::duration<double>(treeDone - censusDone).count());
  return 0;
}
