// kes's choice of settings.
#include "programs/kes_levels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "programs/kes_report.h"
#include "programs/platform.h"
#include "programs/tree_sampler.h"

namespace kestrel::programs {

namespace {

// The orders a level may take, highest first.
constexpr std::uint32_t kCandidateOrders[] = {1024, 256, 128, 64, 48, 32, 24,
                                              16,   12,  8,   6,  4,  3,  2};

// The prediction runs over a thirty-second of the input, in 16 slices
// spread over it (a tar's members differ), and over all of a small one.
constexpr std::size_t kSliceCount = 16;
constexpr std::size_t kSampleShare = 32;
constexpr std::size_t kWholeSampleBelow = 64 * 1024;

// The most nodes per input byte measured for the deep orders on real
// archives (docs/large-inputs.md: up to 50 at order 256 over the first MB
// of program sources). Short samples undercount these orders, whose growth
// comes from long repeats far apart, so an order is tried only where the
// budget covers this much; a tree that fills after all is caught below.
struct DeepOrderGrowth {
  std::uint32_t order;
  std::uint32_t nodesPerByte;
};
constexpr DeepOrderGrowth kDeepOrderGrowth[] = {{256, 50}, {128, 25}, {64, 12}, {48, 9}, {32, 6}};

bool deepOrderMayFit(std::uint32_t order, std::size_t length, std::uint32_t budget) {
  for (const DeepOrderGrowth& g : kDeepOrderGrowth) {
    if (order >= g.order) return std::uint64_t{length} * g.nodesPerByte <= budget;
  }
  return true;
}

// "Nearly the whole input": a tree that fills later than this costs little.
constexpr double kFillTolerance = 0.9;

// A node count from `atBytes` carried to `length` bytes along the power law
// through the sample's two censuses (at half and at the end), its exponent
// between 0.5 and 1: the slices hold less history than the whole run, so
// the shallow orders grow more slowly there than the sample's average says
// (on 64 MB of sources, 2 to 3 times), and the later half of the sample,
// with more history behind it, shows by how much. Deep orders can grow
// faster than linearly; the prior above and the fill check below handle
// those.
std::uint64_t carried(std::uint64_t halfway, std::uint64_t count, double halfwayBytes,
                      double atBytes, double length) {
  double exponent = 1;
  if (halfway > 0 && count > halfway && atBytes > halfwayBytes && halfwayBytes > 0) {
    exponent = std::log(static_cast<double>(count) / static_cast<double>(halfway)) /
               std::log(atBytes / halfwayBytes);
  }
  exponent = std::clamp(exponent, 0.5, 1.0);
  return static_cast<std::uint64_t>(static_cast<double>(count) *
                                    std::pow(length / atBytes, exponent));
}

// The node count of each order up to `top` over the whole input, carried
// from the sample's; UINT64_MAX where it is unknown.
std::vector<std::uint64_t> predictNodeCounts(const std::uint8_t* input, std::size_t length,
                                             std::uint32_t top, std::uint32_t nodeBudget,
                                             std::uint32_t& sampledBytes) {
  std::vector<std::uint8_t> slices;
  const std::uint8_t* sample = input;
  std::size_t sampleLength = length;
  if (length >= kWholeSampleBelow) {
    const std::size_t slice = std::max(length / kSampleShare, kWholeSampleBelow) / kSliceCount;
    const std::size_t stride = length / kSliceCount;
    slices.reserve(slice * kSliceCount);
    for (std::size_t i = 0; i < kSliceCount; ++i) {
      slices.insert(slices.end(), input + i * stride, input + i * stride + slice);
    }
    sample = slices.data();
    sampleLength = slices.size();
  }
  std::vector<std::uint64_t> predicted(top + 1, UINT64_MAX);
  sampledBytes = 0;
  // A sample past this count predicts more than the budget for its own
  // order even along the flattest curve carried() takes: it stops there,
  // which bounds its memory by the square root of the sample's share.
  const auto sampleBudget = static_cast<std::uint32_t>(std::min<double>(
      nodeBudget, static_cast<double>(nodeBudget) * std::sqrt(static_cast<double>(sampleLength) /
                                                              static_cast<double>(length)) +
                      1));
  // A sample that stops early has seen too little to carry the lower
  // orders far: it is run again at the next order down.
  for (std::uint32_t order = top;;) {
    TreeSampler sampler;
    if (!sampler.start(sample, static_cast<std::uint32_t>(sampleLength), order, sampleBudget)) {
      return predicted;
    }
    const std::uint32_t halfwayBytes =
        sampler.advanceTo(static_cast<std::uint32_t>(sampleLength / 2));
    const std::vector<std::uint64_t> halfway = sampler.nodeCountsByOrder();
    const std::uint32_t done = sampler.advanceTo(static_cast<std::uint32_t>(sampleLength));
    sampledBytes += done;
    if (done == 0) return predicted;
    const std::vector<std::uint64_t> counts = sampler.nodeCountsByOrder();
    if (!sampler.stopped()) {
      for (std::uint32_t k = 0; k <= order; ++k) {
        predicted[k] =
            carried(halfway[k], counts[k], halfwayBytes, done, static_cast<double>(length));
      }
      return predicted;
    }
    // The next order down that has not reached the budget yet: those that
    // have would stop sooner still.
    std::uint32_t next = 0;
    for (const std::uint32_t k : kCandidateOrders) {
      if (k < order && counts[k] < sampleBudget) {
        next = k;
        break;
      }
    }
    if (next == 0) return predicted;
    order = next;
  }
}

// The order to take after a tree of `order` filled at `filledAt`: the
// census of that prefix carried linearly to the whole input.
std::uint32_t orderAfterEarlyFill(const std::uint8_t* input, std::size_t length,
                                  std::uint32_t order, std::uint32_t budget,
                                  std::uint32_t filledAt) {
  std::uint32_t lower = kCandidateOrders[std::size(kCandidateOrders) - 1];
  TreeSampler sampler;
  if (filledAt == 0 || !sampler.start(input, static_cast<std::uint32_t>(length), order, budget)) {
    return lower;
  }
  const std::uint32_t done = sampler.advanceTo(filledAt);
  const std::vector<std::uint64_t> counts = sampler.nodeCountsByOrder();
  for (const std::uint32_t k : kCandidateOrders) {
    if (k < order && static_cast<double>(counts[k]) * static_cast<double>(length) / done <
                         static_cast<double>(budget)) {
      return k;
    }
  }
  return lower;
}

// The order to compress again with when a chosen order's tree ended with
// `nodeCount`, under half the budget; the order itself when none is higher.
std::uint32_t orderAfterLowFill(const SettingsChoice& choice, std::uint32_t nodeCount,
                                std::uint32_t budget) {
  const std::uint32_t order = choice.settings.maxOrder;
  const std::vector<std::uint64_t>& predicted = choice.predictedByOrder;
  if (!choice.orderChosen || predicted.size() <= order || nodeCount >= budget / 2 ||
      predicted[order] == 0 || predicted[order] == UINT64_MAX) {
    return order;
  }
  const double found = static_cast<double>(nodeCount) / static_cast<double>(predicted[order]);
  for (const std::uint32_t k : kCandidateOrders) {
    if (k <= order) break;
    if (k > choice.topOrder || k >= predicted.size() || predicted[k] == UINT64_MAX) continue;
    if (static_cast<double>(predicted[k]) * found < static_cast<double>(budget)) return k;
  }
  return order;
}

}  // namespace

std::int64_t compressChoosing(VariantId variant, const std::uint8_t* input, std::size_t length,
                              SettingsChoice& choice, std::vector<std::uint8_t>& out,
                              const RunWatch& progress, std::uint32_t& retries,
                              std::uint32_t runMemory, bool* outgrew) {
  retries = 0;
  if (outgrew != nullptr) *outgrew = false;
  format::CompressedHeader& settings = choice.settings;
  const std::uint32_t budget = format::nodeBudgetFor(settings.dictionarySize);
  const std::uint32_t lowest = kCandidateOrders[std::size(kCandidateOrders) - 1];
  // A smaller memory for the run changes nothing as long as its budget is
  // never reached either: the tree then never reached the larger one.
  const bool smallerRun = choice.fitMemory && runMemory != 0 && runMemory < settings.dictionarySize;
  bool filledOnce = false;
  bool raised = false;
  for (;;) {
    const bool mayStop = choice.orderChosen && settings.maxOrder > lowest;
    const auto length32 = static_cast<std::uint32_t>(length);
    // The run stops when the tree reaches this budget before the deadline.
    const std::uint32_t watchedBudget = smallerRun ? format::nodeBudgetFor(runMemory) : budget;
    const std::uint32_t deadline =
        smallerRun ? length32 + 1
        : mayStop  ? static_cast<std::uint32_t>(static_cast<double>(length) * kFillTolerance)
                   : 0;
    bool filledEarly = false;
    std::uint32_t filledAt = 0;
    std::uint32_t finalNodeCount = 0;
    const RunWatch watch = [&](const kestrel_progress& p) {
      if (p.event == KESTREL_PROGRESS_CHECKPOINT && p.tree_nodes >= watchedBudget &&
          p.bytes_done < deadline) {
        filledEarly = true;
        filledAt = p.bytes_done;
        return false;
      }
      if (p.event == KESTREL_PROGRESS_FINISHED) finalNodeCount = p.tree_nodes;
      return !progress || progress(p);
    };
    format::CompressedHeader run = settings;
    if (smallerRun) run.dictionarySize = runMemory;
    const std::int64_t status = compressWith(variant, input, length, run, out, watch);
    if (status == KESTREL_ERROR_CANCELLED && filledEarly) {
      if (smallerRun) {
        if (outgrew != nullptr) *outgrew = true;
        return KESTREL_ERROR_OUT_OF_MEMORY;
      }
      ++retries;
      filledOnce = true;
      settings.maxOrder = orderAfterEarlyFill(input, length, settings.maxOrder, budget, filledAt);
      continue;
    }
    if (status >= 0 && !filledOnce && !raised) {
      const std::uint32_t higher = orderAfterLowFill(choice, finalNodeCount, budget);
      if (higher > settings.maxOrder) {
        raised = true;
        ++retries;
        settings.maxOrder = higher;
        continue;
      }
    }
    // A budget the tree never reached decided nothing: the header may ask
    // a restore for no more than the tree used.
    if (status >= 0 && choice.fitMemory && finalNodeCount < budget) {
      settings.dictionarySize = std::min(settings.dictionarySize, fittedMemory(finalNodeCount));
      format::CompressedHeader header;
      if (format::readHeader(out.data(), out.size(), header) == format::Status::kOk) {
        header.dictionarySize = settings.dictionarySize;
        format::writeHeader(header, out.data());
      }
    }
    return status;
  }
}

std::uint32_t expectedMemory(const SettingsChoice& choice) {
  const std::uint32_t memory = choice.settings.dictionarySize;
  if (!choice.fitMemory || choice.predictedNodes == UINT64_MAX) return memory;
  const std::uint64_t twice = 2 * choice.predictedNodes * 16 / kMiB + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(memory, twice));
}

std::uint64_t defaultMemoryLimit() {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::uint64_t physical = physicalMemoryBytes();
  return physical == 0 ? kGiB : std::min(kGiB, physical / 4);
}

std::uint64_t restoreMemoryBytes(std::uint32_t dictionarySize, std::uint64_t originalLength,
                                 std::uint64_t compressedSize) {
  return std::uint64_t{dictionarySize} * kMiB + originalLength + compressedSize + kRunOverheadBytes;
}

std::uint32_t fittedMemory(std::uint32_t nodeCount) {
  return nodeCount / format::nodeBudgetFor(1) + 1;
}

SettingsChoice chooseSettings(const std::uint8_t* input, std::size_t length,
                              const SettingsRequest& request) {
  SettingsChoice choice;
  choice.settings = request.given;
  const std::uint64_t limit = request.memoryLimit != 0 ? request.memoryLimit : defaultMemoryLimit();
  if (!request.memoryGiven) {
    // The compressed file is taken as long as the input: what the model
    // gets may not depend on how well it does.
    const std::uint64_t data = restoreMemoryBytes(0, length, length);
    if (limit < data + kMiB) {
      choice.error = "Needs " + mibText(data + kMiB) +
                     " of memory to compress and restore, more than the limit of " +
                     mibText(limit) + " (-M)";
      return choice;
    }
    choice.settings.dictionarySize = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((limit - data) / kMiB, format::kMaxDictionarySize));
    choice.fitMemory = true;
  }
  choice.ok = true;
  if (request.orderGiven) return choice;
  choice.orderChosen = true;

  const std::uint32_t top = kLevelTopOrder[static_cast<std::size_t>(request.level)];
  const std::uint32_t budget = format::nodeBudgetFor(choice.settings.dictionarySize);
  // A short input's tree fits whatever it holds: it needs no prediction.
  const std::uint64_t bound = format::maxNodesFor(length, top);
  if (bound < budget) {
    choice.settings.maxOrder = top;
    choice.predictedNodes = bound;
    return choice;
  }
  // The sample runs at the highest order that may fit at all.
  std::uint32_t sampled = kCandidateOrders[std::size(kCandidateOrders) - 1];
  for (const std::uint32_t order : kCandidateOrders) {
    if (order <= top && deepOrderMayFit(order, length, budget)) {
      sampled = order;
      break;
    }
  }
  const std::vector<std::uint64_t> predicted =
      predictNodeCounts(input, length, sampled, budget, choice.sampledBytes);
  choice.settings.maxOrder = kCandidateOrders[std::size(kCandidateOrders) - 1];
  for (const std::uint32_t order : kCandidateOrders) {
    if (order <= sampled && predicted[order] < budget) {
      choice.settings.maxOrder = order;
      choice.predictedNodes = predicted[order];
      break;
    }
  }
  choice.predictedByOrder = predicted;
  choice.topOrder = sampled;
  return choice;
}

}  // namespace kestrel::programs
