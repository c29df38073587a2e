// Tree benchmark: the context tree's own work per byte, estimator left out.
//
// For each file, each tree runs the tree steps of every byte as the programs
// do: buildLazyChildren, clampOrder, the view, a reader that touches the
// memory the estimator touches (every cache line of every active context's
// words), and update. The
// compact tree runs twice, without and with the hint the encoder gives
// (prefetchChildren with the coded byte before the readers). Each case runs
// `--repeat` times, interleaved, and the best time is printed as ns per byte,
// with nodeCount and the storage at the end.
//
//   tree_bench [--trees linked,compact,hinted] [--order N] [--mib N]
//              [--repeat N] FILE...
//
// For cache lines, run one tree under cachegrind, e.g.
//   valgrind --tool=cachegrind --cache-sim=yes build/bench/bench/tree_bench --trees compact FILE
// and divide the D1 and LL misses by the file's size.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/active_view.h"
#include "model/context_tree.h"
#include "model/reference/context_tree_probe.h"
#include "model/reference/linked_context_tree.h"

namespace {

using kestrel::model::ActiveView;
using kestrel::model::ContextStats;
using kestrel::model::ContextTree;
using kestrel::model::ContextTreeProbe;
using kestrel::model::LinkedContextTree;

struct Options {
  bool linked = true;
  bool compact = true;
  bool hinted = true;
  std::uint32_t maxOrder = 256;
  std::uint32_t mib = 512;
  int repeat = 3;
  std::vector<std::string> files;
};

// What the readers touch, at the least cost: every cache line of every
// active context's words, one word per line (the estimator's own arithmetic
// is not the tree's).
std::uint64_t readView(const ActiveView& view) {
  std::uint64_t sum = 0;
  for (std::uint32_t j = 0; j < view.orderCount; ++j) {
    const ContextStats& x = view.contexts[j];
    sum += x.count + x.childCount + x.winCount;
    for (std::uint32_t t = 0; t < x.wordCount; t += 16) sum += x.words[t];
    if (x.wordCount != 0) sum += x.words[x.wordCount - 1];
  }
  return sum;
}

struct Result {
  double seconds;
  std::uint32_t nodeCount;
  std::size_t storage;
  std::uint64_t checksum;
};

Result runLinked(const std::vector<std::uint8_t>& data, const Options& options) {
  auto tree = std::make_unique<LinkedContextTree>();
  auto view = std::make_unique<ActiveView>();
  std::vector<std::uint32_t> words;
  const auto start = std::chrono::steady_clock::now();
  if (!tree->init(data.data())) std::exit(1);
  tree->setLimits(options.maxOrder, options.mib << 16);
  tree->resetActive();
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    tree->buildLazyChildren();
    tree->clampOrder();
    tree->fillView(*view, words);
    sum += readView(*view);
    tree->update(data[i], i + 1);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), tree->nodeCount(), std::size_t{tree->nodeCount()} * 16, sum};
}

Result runCompact(const std::vector<std::uint8_t>& data, const Options& options, bool hint) {
  auto tree = std::make_unique<ContextTree>();
  auto view = std::make_unique<ActiveView>();
  const auto start = std::chrono::steady_clock::now();
  tree->setLimits(options.maxOrder, options.mib << 16);
  if (!tree->init(data.data())) std::exit(1);
  tree->resetActive();
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    tree->buildLazyChildren();
    tree->clampOrder();
    tree->fillView(*view);
    if (hint) tree->prefetchChildren(data[i]);
    sum += readView(*view);
    tree->update(data[i], i + 1);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), tree->nodeCount(), ContextTreeProbe::storageBytes(*tree), sum};
}

Options parse(int argc, char** argv) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const auto next = [&]() -> std::string {
      if (a + 1 >= argc) {
        std::fprintf(stderr, "tree_bench: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++a];
    };
    if (arg == "--trees") {
      const std::string trees = next();
      o.linked = trees.find("linked") != std::string::npos;
      o.compact = trees.find("compact") != std::string::npos;
      o.hinted = trees.find("hinted") != std::string::npos;
    } else if (arg == "--order") {
      o.maxOrder = static_cast<std::uint32_t>(std::atoi(next().c_str()));
    } else if (arg == "--mib") {
      o.mib = static_cast<std::uint32_t>(std::atoi(next().c_str()));
    } else if (arg == "--repeat") {
      o.repeat = std::atoi(next().c_str());
    } else {
      o.files.push_back(arg);
    }
  }
  if (o.files.empty() || o.maxOrder > kestrel::model::kMaxOrderLimit || o.repeat < 1) {
    std::fprintf(stderr,
                 "usage: tree_bench [--trees linked,compact,hinted] [--order N] [--mib N] "
                 "[--repeat N] FILE...\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::printf("%-14s %10s %12s %12s %12s %12s %12s %20s\n", "file", "bytes", "linked ns/B",
              "compact ns/B", "hinted ns/B", "nodeCount", "storage MiB", "checksum");
  for (const std::string& name : options.files) {
    std::ifstream in(name, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "tree_bench: can't read %s\n", name.c_str());
      return 1;
    }
    double best[3] = {1e30, 1e30, 1e30};
    Result last{};
    std::uint64_t checksum = 0;  // printed, so that the readers are not optimised away
    for (int r = 0; r < options.repeat; ++r) {
      if (options.linked) {
        const Result x = runLinked(data, options);
        best[0] = std::min(best[0], x.seconds);
        checksum += x.checksum;
      }
      if (options.compact) {
        last = runCompact(data, options, false);
        best[1] = std::min(best[1], last.seconds);
        checksum += last.checksum;
      }
      if (options.hinted) {
        last = runCompact(data, options, true);
        best[2] = std::min(best[2], last.seconds);
        checksum += last.checksum;
      }
    }
    const auto perByte = [&](double s) {
      return s > 1e29 || data.empty() ? 0.0 : s * 1e9 / static_cast<double>(data.size());
    };
    const std::string base = name.substr(name.find_last_of('/') + 1);
    std::printf("%-14s %10zu %12.1f %12.1f %12.1f %12u %12.2f %20llu\n", base.c_str(), data.size(),
                perByte(best[0]), perByte(best[1]), perByte(best[2]), last.nodeCount,
                static_cast<double>(last.storage) / 1048576.0,
                static_cast<unsigned long long>(checksum));
  }
  return 0;
}
