// tree_growth FILE [MAXORDER [MIB [STEPS]]]: how the tree grows over FILE.
// Runs the tree alone (no estimator) at MAXORDER (default 256) with the
// budget of MIB (default 4095) and prints, at STEPS (default 16) even points
// and where it stops, the node count a tree of each of several orders would
// have there, and where the budget was reached, if it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "format/header.h"
#include "programs/tree_sampler.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: tree_growth FILE [MAXORDER [MIB [STEPS]]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const auto maxOrder = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 256);
  const auto mib = static_cast<std::uint32_t>(argc > 3 ? std::atoi(argv[3]) : 4095);
  const auto steps = static_cast<std::uint32_t>(argc > 4 ? std::atoi(argv[4]) : 16);
  kestrel::programs::TreeSampler sampler;
  const auto length = static_cast<std::uint32_t>(input.size());
  if (input.empty() ||
      !sampler.start(input.data(), length, maxOrder, kestrel::format::nodeBudgetFor(mib))) {
    std::fprintf(stderr, "tree_growth: no input or no memory\n");
    return 1;
  }
  const std::uint32_t orders[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 24, 32, 48, 64, 128, 256, 1024};
  std::printf("bytes");
  for (std::uint32_t k : orders) {
    if (k <= maxOrder) std::printf("\to%u", k);
  }
  std::printf("\n");
  for (std::uint32_t s = 1; s <= steps; ++s) {
    const std::uint32_t done =
        sampler.advanceTo(static_cast<std::uint32_t>(std::uint64_t{length} * s / steps));
    const std::vector<std::uint64_t> counts = sampler.nodeCountsByOrder();
    std::printf("%u", done);
    for (std::uint32_t k : orders) {
      if (k <= maxOrder) std::printf("\t%llu", static_cast<unsigned long long>(counts[k]));
    }
    std::printf("\n");
    if (sampler.stopped()) {
      std::printf("# budget of %u MiB reached at byte %u (%.1f %% of the input)\n", mib, done,
                  100.0 * done / length);
      break;
    }
  }
  return 0;
}
