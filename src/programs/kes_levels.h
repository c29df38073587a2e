// kes's levels, its memory limit, and the settings it chooses per input.
//
// Every level is a rule over one input, not fixed settings: the model
// memory is the most the limit leaves once the data's own buffers are
// counted, and the order the highest of the level's candidates whose tree
// is predicted to stay within that memory for the whole input, or the one
// above it, a shallow order, when its tree fills late enough to beat it.
// The prediction is a census of the input's substrings (ContextCensus), which
// gives every order's node count in one pass without building a tree. A
// tree that fills stops learning new contexts, which costs far more than a
// lower order does (docs/large-inputs.md has the measurements).
// After compressing, a header whose memory kes chose is lowered to what the
// tree used, so it tells a restore what it really needs; the coded data is
// the same, as a budget that is never reached decides nothing.
#ifndef KESTREL_PROGRAMS_KES_LEVELS_H_
#define KESTREL_PROGRAMS_KES_LEVELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/header.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 9;
// The best the memory limit allows; the lower levels trade ratio for speed.
inline constexpr int kDefaultLevel = 9;
inline constexpr int kFastLevel = 1;

// The highest order of each level, -0 to -9.
inline constexpr std::array<std::uint32_t, 10> kLevelTopOrder = {2,  3,  4,  6,  8,
                                                                 12, 16, 32, 64, 256};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// What a run needs beside the model and the data: code, stacks, tables.
inline constexpr std::uint64_t kRunOverheadBytes = 16 * kMiB;

// The lower of 1 GiB and a quarter of the physical memory (1 GiB when the
// system won't say).
std::uint64_t defaultMemoryLimit();

// The memory a restore of such a file takes at most: the model, the
// restored data, the compressed file and the overhead. Compressing takes
// the same, with the input for the restored data.
std::uint64_t restoreMemoryBytes(std::uint32_t dictionarySize, std::uint64_t originalLength,
                                 std::uint64_t compressedSize);

struct SettingsRequest {
  int level = kDefaultLevel;
  bool orderGiven = false;   // --order: used as given
  bool memoryGiven = false;  // --memory: used as given, and kept in the header
  format::CompressedHeader given;
  std::uint64_t memoryLimit = 0;  // bytes; 0 for defaultMemoryLimit()
};

struct SettingsChoice {
  bool ok = false;
  std::string error;  // when !ok
  format::CompressedHeader settings;
  // The header's memory may be lowered to what the tree used.
  bool fitMemory = false;
  // kes chose the order, and may choose a lower one when the tree fills.
  bool orderChosen = false;
  // Every order's predicted node count over the whole input, up to the
  // highest the rule may take (topOrder), when kes chose the order; empty
  // otherwise. UINT64_MAX where the count passed the budget early.
  std::vector<std::uint64_t> predictedByOrder;
  std::uint32_t topOrder = 0;
  // Where the chosen order's tree is expected to reach its budget; SIZE_MAX
  // when it is expected to fit.
  std::size_t expectedFillAt = SIZE_MAX;
};

SettingsChoice chooseSettings(const std::uint8_t* input, std::size_t length,
                              const SettingsRequest& request);

// Compresses with the choice. When a chosen order's tree reaches its budget
// clearly before the rule expected (before 90 % of expectedFillAt, or of
// the input; the census is an estimate), the run
// stops there, the tree alone runs again over the bytes done, and its node
// counts there pick a lower order to compress with. Then the
// header's memory is fitted, if kes chose it. `choice` ends as what was
// used; `retries` counts the runs stopped. A run whose tree ended under
// half its budget shows that the census overestimated: the predictions
// scaled by what the run found, a higher order that then fits is taken and
// the input compressed again, once.
// runMemory, when kes chose the memory and this is less: the run takes only
// that much, and ends with *outgrew set (and no file) as soon as its tree
// would need more; a run that fits writes the file the whole memory would.
// That lets several files be compressed at once within one limit.
std::int64_t compressChoosing(VariantId variant, const std::uint8_t* input, std::size_t length,
                              SettingsChoice& choice, std::vector<std::uint8_t>& out,
                              const RunWatch& progress, std::uint32_t& retries,
                              std::uint32_t runMemory = 0, bool* outgrew = nullptr);

// The memory a run with the choice is expected to take, for running several
// at once: a little more than the predicted tree, or the whole memory
// setting when there is no prediction.
std::uint32_t expectedMemory(const SettingsChoice& choice);

// The least memory setting whose budget the tree never reached: a tree that
// ended with `nodeCount` nodes under budget M makes the same steps under it.
// REQUIRES: nodeCount < nodeBudgetFor(dictionarySize).
std::uint32_t fittedMemory(std::uint32_t nodeCount);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_LEVELS_H_
