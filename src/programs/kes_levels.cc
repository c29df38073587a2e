// kes's choice of settings.
#include "programs/kes_levels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "programs/context_census.h"
#include "programs/kes_report.h"
#include "programs/platform.h"
#include "programs/tree_sampler.h"

namespace kestrel::programs {

namespace {

// The orders a level may take, highest first.
constexpr std::uint32_t kCandidateOrders[] = {1024, 256, 128, 64, 48, 32, 24,
                                              16,   12,  8,   6,  4,  3,  2};

// The census's counts are within about 2 % of the tree's: an order fits
// where its count leaves a little more room.
constexpr double kCensusMargin = 0.98;

// A tree that fills stops learning new contexts. Whether a shallow order
// that fills still beats the highest order that fits depends on how much of
// what it would grow beyond that order it gets to keep: the share of the
// extra nodes (its count over the lower order's) under the budget. Measured
// on the large inputs (docs/large-inputs.md): order 8 kept 58 and 69 % of
// its extra nodes over order 6 on 200 MB of libraries and of sources and
// came out 10 and 8 % smaller, kept 21 % on 64 MB of documentation and came
// out 11 % larger; order 12 kept 93 % over order 8 on 64 MB of locale data,
// 13 % smaller; order 16 kept 21 and 59 % over order 12 on 64 MB of
// libraries and sources, 7 and 6 % larger. Deeper orders gain little per
// step, and even a fill at 91 % loses (order 64 against 48 on 16 MB of
// libraries, 3 %): they must fit.
constexpr std::uint32_t kLateFillTopOrder = 16;
double keptShareNeeded(std::uint32_t order) {
  if (order <= 8) return 0.5;
  if (order <= kLateFillTopOrder) return 0.75;
  return 2;  // more than any share
}

// Orders whose tree fills before this share of the input are not weighed.
constexpr double kEarliestFill = 0.5;

// A run whose tree fills before this share of where the rule expected it
// to (of the whole input, for an order expected to fit) ends and is redone
// lower: the census is an estimate.
constexpr double kFillTolerance = 0.9;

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
        : mayStop  ? static_cast<std::uint32_t>(kFillTolerance * static_cast<double>(std::min(
                                                                     length, choice.expectedFillAt)))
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
      choice.expectedFillAt = SIZE_MAX;  // the order taken now is expected to fit
      continue;
    }
    if (status >= 0 && !filledOnce && !raised) {
      const std::uint32_t higher = orderAfterLowFill(choice, finalNodeCount, budget);
      if (higher > settings.maxOrder) {
        raised = true;
        ++retries;
        settings.maxOrder = higher;
        choice.expectedFillAt = SIZE_MAX;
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
  const std::uint32_t order = choice.settings.maxOrder;
  if (!choice.fitMemory || order >= choice.predictedByOrder.size() ||
      choice.predictedByOrder[order] == UINT64_MAX) {
    return memory;
  }
  // A quarter more than the census says: a run that outgrows it is redone.
  const std::uint64_t nodes = choice.predictedByOrder[order];
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(memory, (nodes + nodes / 4) * 16 / kMiB + 1));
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
  const double fits = kCensusMargin * static_cast<double>(budget);
  const auto length64 = static_cast<double>(length);
  CensusResult census =
      takeContextCensus(input, length, top, static_cast<std::uint64_t>(fits),
                        static_cast<std::size_t>(kEarliestFill * length64), kLateFillTopOrder);
  choice.topOrder = top;
  // A short input's tree fits whatever it holds: the census only tells how
  // much memory it will take.
  if (format::maxNodesFor(length, top) < budget) {
    choice.settings.maxOrder = top;
  } else {
    // The highest order that fits, and the one above it, which may fill.
    // When none fits, the lowest, with nothing to weigh.
    std::uint32_t fitting = 0;
    std::uint32_t above = 0;
    for (const std::uint32_t order : kCandidateOrders) {
      if (order > top) continue;
      if (static_cast<double>(census.atEnd[order]) < fits) {
        fitting = order;
        break;
      }
      above = order;
    }
    choice.settings.maxOrder =
        fitting != 0 ? fitting : kCandidateOrders[std::size(kCandidateOrders) - 1];
    if (fitting != 0 && above != 0 && census.atEnd[above] != UINT64_MAX) {
      const double extra =
          static_cast<double>(census.atEnd[above]) - static_cast<double>(census.atEnd[fitting]);
      const double kept = (fits - static_cast<double>(census.atEnd[fitting])) / extra;
      if (kept >= keptShareNeeded(above)) {
        choice.settings.maxOrder = above;
        choice.expectedFillAt = census.filledAt[above];
      }
    }
  }
  choice.predictedByOrder = std::move(census.atEnd);
  return choice;
}

}  // namespace kestrel::programs
