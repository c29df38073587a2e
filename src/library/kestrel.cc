// libkestrel: the C interface over the codec's runs.
#include "kestrel.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "format/codec.h"
#include "format/header.h"
#include "format/status.h"
#include "library/float_mode.h"
#include "model/arithmetic.h"
#include "model/symbol_estimator.h"

namespace kestrel::library {
namespace {

using format::Status;
using model::DoublePrecision;
using model::ExtendedPrecision;

// Puts a C interface over the two codec variants: a result of zero or more is a size or success,
// and a negative one is an error code. Each context owns a Codecs, which keeps the codecs, the
// limits and the last compressed output between calls. A run checks its parameters and limits
// first, then sets the floating-point modes and tests the model's arithmetic, and only then enters
// a codec. Whatever a run throws, a cancellation included, becomes a code before it can reach the
// C caller.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Has to agree with nodeBudgetFor, which divides by the same 16.
constexpr std::uint64_t kNodeBytes = 16;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// Status added without a code.
std::int64_t codeOf(Status status) {
  switch (status) {
    case Status::kOk: return KESTREL_OK;
    case Status::kInputTooLarge: return KESTREL_ERROR_INPUT_TOO_LARGE;
    case Status::kFileTooShort: return KESTREL_ERROR_FILE_TOO_SHORT;
    case Status::kBadHeader: return KESTREL_ERROR_BAD_HEADER;
    case Status::kLengthBeyondStream: return KESTREL_ERROR_LENGTH_BEYOND_STREAM;
    // The runs here leave maxOriginalLength at its default, so the cap that can be exceeded is the
    // destination's capacity.
    case Status::kLengthOverLimit: return KESTREL_ERROR_DST_TOO_SMALL;
    case Status::kDataEndsEarly: return KESTREL_ERROR_DATA_ENDS_EARLY;
    case Status::kDamagedData: return KESTREL_ERROR_DAMAGED_DATA;
    case Status::kTrailingData: return KESTREL_ERROR_TRAILING_DATA;
    case Status::kOutOfMemory: return KESTREL_ERROR_OUT_OF_MEMORY;
  }
  return KESTREL_ERROR_BAD_PARAMETER;
}

// The outcomes in which the coded stream did not fit the header under the
// variant that decoded it: another variant may read such a file exactly.
// Header refusals and lack of memory are the same in every variant.
bool mayBeOtherVariant(std::int64_t code) {
  return code == KESTREL_ERROR_DATA_ENDS_EARLY || code == KESTREL_ERROR_DAMAGED_DATA ||
         code == KESTREL_ERROR_TRAILING_DATA;
}

// One weight whose bits differ between the variants and move with the
// rounding mode or the x87 precision: a build or a mode that would write
// files no other build reads fails it.
constexpr std::uint64_t kPinnedExtendedWeight = 0x3fac71c7225ed097u;
// One unit in the last place above the extended weight, so the test has to compare exact bits.
constexpr std::uint64_t kPinnedDoubleWeight = 0x3fac71c7225ed098u;

template <class Variant>
std::uint64_t pinnedWeightBits() {
  // contextWeight needs somewhere to store this; the check ignores it.
  double recip = 0;
  const double weight = model::contextWeight<Variant>(2, 1, 0, 5, 1, &recip);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &weight, sizeof bits);
  return bits;
}

// Under the scope's modes; the answer holds for the process.
bool arithmeticChecks() {
  // Both variants are tested whichever one is asked for, so one wrong weight refuses every run in
  // the process. The first call fixes the answer, which is why it must be made inside a
  // FloatModeScope. The language makes the initialisation of a local static thread-safe.
  static const bool good = pinnedWeightBits<ExtendedPrecision>() == kPinnedExtendedWeight &&
                           pinnedWeightBits<DoublePrecision>() == kPinnedDoubleWeight;
  return good;
}

// Leaves a codec run from inside the observer, whose methods return void and so can't ask for a
// stop. A type of its own lets the catch blocks tell a cancellation from a failed allocation.
struct Cancelled {};

// Passes the run's milestones to the C callback. started has to come first, because it stores the
// header whose settings each report repeats.
class CallbackObserver : public format::ProgressObserver {
 public:
  CallbackObserver(kestrel_progress_fn fn, void* user) : fn_(fn), user_(user) {}
  void started(const format::CompressedHeader& header) override {
    header_ = header;
    // All counters go out as zero, even a decoder's inputPos, which counts the header in later
    // reports.
    report(KESTREL_PROGRESS_STARTED, {0, 0, 0, 0, 0});
  }
  void checkpoint(const format::Progress& progress) override {
    report(KESTREL_PROGRESS_CHECKPOINT, progress);
  }
  void finished(const format::Progress& progress) override {
    report(KESTREL_PROGRESS_FINISHED, progress);
  }

 private:
  void report(int event, const format::Progress& p) {
    // Initialised by position, so the order must follow the struct's declaration in kestrel.h.
    const kestrel_progress progress{event,
                                    p.byteIndex,
                                    p.inputPos,
                                    p.outputPos,
                                    p.nodeCount,
                                    p.orderCount,
                                    header_.originalLength,
                                    header_.maxOrder,
                                    header_.dictionarySize};
    // Any nonzero answer cancels. The callback runs under the FloatModeScope of the run, so one
    // that changes the rounding mode must put it back before it returns.
    if (fn_(&progress, user_) != 0) throw Cancelled{};
  }

  // Not null when report runs: the observer is handed to a codec only if a callback was given.
  kestrel_progress_fn fn_;
  void* user_;
  format::CompressedHeader header_;
};

// The most model memory a file with this header can use: its setting, or
// what its bytes can fill, whichever is less.
std::uint64_t modelBytesBound(const format::CompressedHeader& header) {
  // Expects a header that readHeader accepted: the node estimate then stays below 2^47 bytes, far
  // from overflow.
  const std::uint64_t setting = std::uint64_t{header.dictionarySize} * kMiB;
  const std::uint64_t filled =
      kNodeBytes * format::maxNodesFor(header.originalLength, header.maxOrder);
  // Rounded up because the tree takes 1 MiB blocks. 1000 bytes at maxOrder 2 give at most 1000 * 2
  // * 3 + 2 = 6002 nodes, or 96032 bytes, which counts as one whole MiB.
  const std::uint64_t filledBlocks = (filled + kMiB - 1) / kMiB * kMiB;
  return setting < filledBlocks ? setting : filledBlocks;
}

// Turns a byte limit into whole blocks, rounding down: 2.5 MiB gives 2. Zero means no limit, and
// the comparison is made in 64 bits so that the cast can't cut off a large value.
std::uint32_t blocksWithin(std::uint64_t limit) {
  if (limit == 0 || limit / kMiB >= format::kMaxModelBlocks) return format::kMaxModelBlocks;
  return static_cast<std::uint32_t>(limit / kMiB);
}

}  // namespace

// The two variants' runs, each model made when first needed and kept.
struct Codecs {
  std::unique_ptr<format::Codec<ExtendedPrecision>> extended;
  std::unique_ptr<format::Codec<DoublePrecision>> dual;
  // In bytes, 0 for no limit; it stays in force for later runs on the context.
  std::uint64_t memoryLimit = 0;
  // In the steps that restoreSteps counts, 0 for no limit. Only decompress reads it.
  std::uint64_t workLimit = 0;
  // Used by decompress; compress takes its callback from kestrel_params instead.
  kestrel_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  // The last compressed file. kestrel_cctx_compress_held hands out a pointer into it, so anything
  // that changes or frees this vector ends that pointer's life.
  std::vector<std::uint8_t> held;

  template <class Variant>
  format::Codec<Variant>& get() {
    // Creation may throw when memory runs out; both callers run inside a try block that turns this
    // into a code. A context that has used both variants holds both codecs until it is destroyed.
    if constexpr (std::is_same_v<Variant, ExtendedPrecision>) {
      if (!extended) extended = std::make_unique<format::Codec<ExtendedPrecision>>();
      return *extended;
    } else {
      if (!dual) dual = std::make_unique<format::Codec<DoublePrecision>>();
      return *dual;
    }
  }

  std::int64_t compress(const void* src, std::size_t n, const kestrel_params* given);
  std::int64_t decompress(void* dst, std::size_t capacity, const void* src, std::size_t n,
                          int variant, int* used);

 private:
  template <class Variant>
  std::int64_t compressWith(const std::uint8_t* input, std::size_t n,
                            const format::CompressedHeader& settings, const kestrel_params& params);
  template <class Variant>
  std::int64_t decompressWith(std::uint8_t* out, std::size_t capacity, const std::uint8_t* file,
                              std::size_t n);
};

// Runs one variant into held and returns the file's size or an error code. Exceptions are left to
// compress.
template <class Variant>
std::int64_t Codecs::compressWith(const std::uint8_t* input, std::size_t n,
                                  const format::CompressedHeader& settings,
                                  const kestrel_params& params) {
  format::CodecLimits limits;
  limits.blockLimit = blocksWithin(memoryLimit);
  CallbackObserver observer(params.progress, params.progress_user);
  format::ProgressObserver* watching = params.progress != nullptr ? &observer : nullptr;
  const Status status = get<Variant>().compress(input, n, settings, held, watching, limits);
  // Blames the limit only if it was tighter than the setting. With a limit of 100 MiB, a setting
  // of 512 reports the memory limit, while a setting of 64 would have fitted and reports plain
  // lack of memory.
  if (status == Status::kOutOfMemory && memoryLimit != 0 &&
      std::uint64_t{settings.dictionarySize} * kMiB > std::uint64_t{limits.blockLimit} * kMiB) {
    return KESTREL_ERROR_MEMORY_LIMIT;
  }
  if (status != Status::kOk) return codeOf(status);
  return static_cast<std::int64_t>(held.size());
}

std::int64_t Codecs::compress(const void* src, std::size_t n, const kestrel_params* given) {
  kestrel_params params;
  kestrel_params_init(&params);
  // Replaces the defaults as a whole, so a caller's struct must have every field set.
  if (given != nullptr) params = *given;
  // A null src is accepted for empty input.
  if (src == nullptr && n != 0) return KESTREL_ERROR_BAD_PARAMETER;
  if (params.variant != KESTREL_VARIANT_EXTENDED && params.variant != KESTREL_VARIANT_DOUBLE) {
    return KESTREL_ERROR_BAD_PARAMETER;
  }
  if (params.max_order > format::kMaxOrder || params.memory_mib > format::kMaxDictionarySize) {
    return KESTREL_ERROR_BAD_PARAMETER;
  }
  if (n > format::kMaxOriginalLength) return KESTREL_ERROR_INPUT_TOO_LARGE;
  // From here the previous output is gone; a refusal above leaves it in place.
  held.clear();
  // Must be set before arithmeticChecks and lasts until the function returns, so that the test and
  // the coding compute in the same modes.
  FloatModeScope mode;
  if (!arithmeticChecks()) return KESTREL_ERROR_ARITHMETIC;
  // originalLength stays at its default, as the codec receives the length as a separate argument.
  format::CompressedHeader settings;
  settings.maxOrder = params.max_order;
  settings.dictionarySize = params.memory_mib;
  const auto* input = static_cast<const std::uint8_t*>(src);
  std::int64_t result = KESTREL_ERROR_OUT_OF_MEMORY;
  try {
    result = params.variant == KESTREL_VARIANT_EXTENDED
                 ? compressWith<ExtendedPrecision>(input, n, settings, params)
                 : compressWith<DoublePrecision>(input, n, settings, params);
  } catch (const Cancelled&) {
    result = KESTREL_ERROR_CANCELLED;
  } catch (...) {
    // Any other exception is reported as lack of memory, since none may cross into C.
    result = KESTREL_ERROR_OUT_OF_MEMORY;
  }
  // A run that failed or was cancelled may have left part of a file here.
  if (result < 0) held.clear();
  return result;
}

// Runs one variant straight into the caller's buffer. The header is read again by the codec, and
// its length is the result.
template <class Variant>
std::int64_t Codecs::decompressWith(std::uint8_t* out, std::size_t capacity,
                                    const std::uint8_t* file, std::size_t n) {
  format::CodecLimits limits;
  limits.blockLimit = blocksWithin(memoryLimit);
  CallbackObserver observer(progress, progressUser);
  format::ProgressObserver* watching = progress != nullptr ? &observer : nullptr;
  format::CompressedHeader header;
  const Status status =
      get<Variant>().decompressInto(file, n, out, capacity, header, watching, limits);
  // Unlike compressWith, this doesn't compare the limit with the setting: with any limit set,
  // kOutOfMemory is reported as the limit.
  if (status == Status::kOutOfMemory && memoryLimit != 0) return KESTREL_ERROR_MEMORY_LIMIT;
  if (status != Status::kOk) return codeOf(status);
  return header.originalLength;
}

// Refuses what it can from the header alone, then runs the first variant and, in the two either
// modes, perhaps the other one.
std::int64_t Codecs::decompress(void* dst, std::size_t capacity, const void* src, std::size_t n,
                                int variant, int* used) {
  const bool either =
      variant == KESTREL_VARIANT_EITHER || variant == KESTREL_VARIANT_EITHER_DOUBLE_FIRST;
  const int first =
      variant == KESTREL_VARIANT_DOUBLE || variant == KESTREL_VARIANT_EITHER_DOUBLE_FIRST
          ? KESTREL_VARIANT_DOUBLE
          : KESTREL_VARIANT_EXTENDED;
  // Written before the checks, so it names the first choice even when the call is refused.
  if (used != nullptr) *used = first;
  if (src == nullptr || (dst == nullptr && capacity != 0)) return KESTREL_ERROR_BAD_PARAMETER;
  // Relies on the valid variant constants filling the range between these two.
  if (variant < KESTREL_VARIANT_EXTENDED || variant > KESTREL_VARIANT_EITHER_DOUBLE_FIRST) {
    return KESTREL_ERROR_BAD_PARAMETER;
  }
  const auto* file = static_cast<const std::uint8_t*>(src);
  format::CompressedHeader header;
  const Status headerStatus = format::readHeader(file, n, header);
  // Final even in the either modes, since the header reads the same under both variants.
  if (headerStatus != Status::kOk) return codeOf(headerStatus);
  if (header.originalLength > capacity) return KESTREL_ERROR_DST_TOO_SMALL;
  // Refuses before any model memory is taken; the block limit in decompressWith still caps the run
  // itself.
  if (memoryLimit != 0 && modelBytesBound(header) > memoryLimit) return KESTREL_ERROR_MEMORY_LIMIT;
  // 1000 bytes at maxOrder 256 count as 1000 * 257 = 257000 steps, for a single run.
  if (workLimit != 0 && format::restoreSteps(header) > workLimit) return KESTREL_ERROR_WORK_LIMIT;
  FloatModeScope mode;
  if (!arithmeticChecks()) return KESTREL_ERROR_ARITHMETIC;
  auto* out = static_cast<std::uint8_t*>(dst);
  // Catches inside each run, so that the first one's outcome is a plain code by which the second
  // can be decided.
  const auto run = [&](int which) -> std::int64_t {
    try {
      return which == KESTREL_VARIANT_EXTENDED
                 ? decompressWith<ExtendedPrecision>(out, capacity, file, n)
                 : decompressWith<DoublePrecision>(out, capacity, file, n);
    } catch (const Cancelled&) {
      return KESTREL_ERROR_CANCELLED;
    } catch (...) {
      return KESTREL_ERROR_OUT_OF_MEMORY;
    }
  };
  const std::int64_t result = run(first);
  // A success, a cancellation or lack of memory ends here without a second run.
  if (!either || !mayBeOtherVariant(result)) return result;
  const int second =
      first == KESTREL_VARIANT_EXTENDED ? KESTREL_VARIANT_DOUBLE : KESTREL_VARIANT_EXTENDED;
  // Decodes src again from its start over the same dst, so the two must not overlap. A progress
  // callback sees a second started event.
  const std::int64_t again = run(second);
  // This covers every failure of the second run, a cancellation included, and *used then still
  // names the first variant.
  if (again < 0) return result;  // the first refusal says more
  if (used != nullptr) *used = second;
  return again;
}

}  // namespace kestrel::library

using kestrel::library::Codecs;

// Opaque to C callers. Runs on one context share its codecs and held, so they must not overlap in
// time; separate contexts have separate ones.
struct kestrel_cctx {
  Codecs codecs;
};
struct kestrel_dctx {
  Codecs codecs;
};

extern "C" {

unsigned kestrel_version_number(void) { return KESTREL_VERSION_NUMBER; }
const char* kestrel_version_string(void) { return KESTREL_VERSION_STRING; }

// Returns string literals, which the caller must not free. Sizes count as success, so any
// function's result can be passed in.
const char* kestrel_error_name(int64_t code) {
  if (code >= 0) return "Done.";
  switch (code) {
    case KESTREL_ERROR_INPUT_TOO_LARGE:
      return "Input file is too large: 2 GiB or more can't be compressed.";
    case KESTREL_ERROR_FILE_TOO_SHORT: return "Not a compressed file: shorter than 20 bytes.";
    case KESTREL_ERROR_BAD_HEADER:
      return "Not a compressed file: its header holds settings no encoder writes.";
    case KESTREL_ERROR_LENGTH_BEYOND_STREAM:
      return "Compressed file is damaged: its header claims more data than it holds.";
    case KESTREL_ERROR_DATA_ENDS_EARLY: return "Compressed file is damaged: its data ends early.";
    case KESTREL_ERROR_DAMAGED_DATA: return "Compressed file is damaged: its data is inconsistent.";
    case KESTREL_ERROR_TRAILING_DATA:
      return "Compressed file is damaged: bytes follow the end of its data.";
    case KESTREL_ERROR_OUT_OF_MEMORY: return "Not enough memory.";
    case KESTREL_ERROR_DST_TOO_SMALL: return "The output does not fit the space given for it.";
    case KESTREL_ERROR_MEMORY_LIMIT: return "It needs more memory than the limit allows.";
    case KESTREL_ERROR_WORK_LIMIT: return "It may take more work than the limit allows.";
    case KESTREL_ERROR_CANCELLED: return "Cancelled.";
    case KESTREL_ERROR_BAD_PARAMETER: return "Invalid parameter.";
    case KESTREL_ERROR_ARITHMETIC:
      return "Internal error: this build's arithmetic is not the model's; nothing was coded.";
    default: return "Unknown error.";
  }
}

// Call this before setting single fields, because compressing takes the struct as it stands.
void kestrel_params_init(kestrel_params* params) {
  if (params == nullptr) return;
  params->variant = KESTREL_VARIANT_EXTENDED;
  params->max_order = kestrel::format::kDefaultMaxOrder;
  params->memory_mib = kestrel::format::kDefaultDictionarySize;
  params->progress = nullptr;
  params->progress_user = nullptr;
}

// Returns 0 when there is no usable bound, which can't be mistaken for a size: even n = 0 needs 20
// bytes. For n = 100 the bound is 12 + 1800 + 8 = 1820.
size_t kestrel_compress_bound(size_t n) {
  if (n > kestrel::format::kMaxOriginalLength) return 0;
  const std::uint64_t bound = kestrel::format::maxFileSize(static_cast<std::uint32_t>(n));
  // Matters where size_t has 32 bits: 2^28 input bytes already give a bound above 4 GiB.
  return bound > SIZE_MAX ? 0 : static_cast<size_t>(bound);
}

int kestrel_error_may_be_other_variant(int64_t code) {
  return kestrel::library::mayBeOtherVariant(code) ? 1 : 0;
}

// Reads only the first 12 bytes, but n must be the whole file's size, because the claimed length
// is checked against it. On failure *header is left as it was.
int kestrel_read_header(const void* src, size_t n, kestrel_header* header) {
  if (src == nullptr || header == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  kestrel::format::CompressedHeader read;
  const auto status = kestrel::format::readHeader(static_cast<const std::uint8_t*>(src), n, read);
  if (status != kestrel::format::Status::kOk) {
    return static_cast<int>(kestrel::library::codeOf(status));
  }
  header->original_size = read.originalLength;
  header->max_order = read.maxOrder;
  header->memory_mib = read.dictionarySize;
  return KESTREL_OK;
}

int64_t kestrel_decompressed_size(const void* src, size_t n) {
  kestrel_header header;
  const int status = kestrel_read_header(src, n, &header);
  // header is filled only on success, so it is read only then.
  return status != KESTREL_OK ? status : int64_t{header.original_size};
}

// Returns null when memory runs out. The codecs are not made here but by the first run that needs
// them.
kestrel_cctx* kestrel_cctx_create(void) { return new (std::nothrow) kestrel_cctx; }
void kestrel_cctx_free(kestrel_cctx* cctx) { delete cctx; }

int kestrel_cctx_set_memory_limit(kestrel_cctx* cctx, uint64_t bytes) {
  if (cctx == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  cctx->codecs.memoryLimit = bytes;
  return KESTREL_OK;
}

// On success *out points into the context, which keeps ownership; it is valid until the next
// compression on that context or its release. On a failed run it is null.
int64_t kestrel_cctx_compress_held(kestrel_cctx* cctx, const void* src, size_t n,
                                   const kestrel_params* params, const void** out) {
  if (cctx == nullptr || out == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  *out = nullptr;
  const std::int64_t size = cctx->codecs.compress(src, n, params);
  if (size >= 0) *out = cctx->codecs.held.data();
  return size;
}

int64_t kestrel_cctx_compress(kestrel_cctx* cctx, void* dst, size_t dst_capacity, const void* src,
                              size_t n, const kestrel_params* params) {
  if (cctx == nullptr || (dst == nullptr && dst_capacity != 0)) return KESTREL_ERROR_BAD_PARAMETER;
  const std::int64_t size = cctx->codecs.compress(src, n, params);
  if (size < 0) return size;
  // Known only after the whole input has been compressed; kestrel_compress_bound gives a
  // sufficient capacity beforehand. A finished file is never empty, so a null dst with capacity 0
  // is turned away here and never reaches memcpy.
  if (static_cast<std::uint64_t>(size) > dst_capacity) return KESTREL_ERROR_DST_TOO_SMALL;
  std::memcpy(dst, cctx->codecs.held.data(), static_cast<size_t>(size));
  return size;
}

int64_t kestrel_compress(void* dst, size_t dst_capacity, const void* src, size_t n,
                         const kestrel_params* params) {
  // Lives for this one call, so its codec is built anew each time; many short runs are better
  // served by a kept context.
  kestrel_cctx cctx;
  return kestrel_cctx_compress(&cctx, dst, dst_capacity, src, n, params);
}

kestrel_dctx* kestrel_dctx_create(void) { return new (std::nothrow) kestrel_dctx; }
void kestrel_dctx_free(kestrel_dctx* dctx) { delete dctx; }

int kestrel_dctx_set_memory_limit(kestrel_dctx* dctx, uint64_t bytes) {
  if (dctx == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  dctx->codecs.memoryLimit = bytes;
  return KESTREL_OK;
}

int kestrel_dctx_set_work_limit(kestrel_dctx* dctx, uint64_t steps) {
  if (dctx == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  dctx->codecs.workLimit = steps;
  return KESTREL_OK;
}

// A null callback turns reporting off. Only the user pointer is stored, so what it points to must
// outlive the later runs.
int kestrel_dctx_set_progress(kestrel_dctx* dctx, kestrel_progress_fn progress, void* user) {
  if (dctx == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  dctx->codecs.progress = progress;
  dctx->codecs.progressUser = user;
  return KESTREL_OK;
}

int64_t kestrel_dctx_decompress(kestrel_dctx* dctx, void* dst, size_t dst_capacity, const void* src,
                                size_t n, int variant, int* used_variant) {
  if (dctx == nullptr) return KESTREL_ERROR_BAD_PARAMETER;
  return dctx->codecs.decompress(dst, dst_capacity, src, n, variant, used_variant);
}

int64_t kestrel_decompress(void* dst, size_t dst_capacity, const void* src, size_t n, int variant,
                           int* used_variant) {
  // A fresh context has no memory limit, work limit or callback; a caller who needs them must use
  // a kestrel_dctx.
  kestrel_dctx dctx;
  return kestrel_dctx_decompress(&dctx, dst, dst_capacity, src, n, variant, used_variant);
}

}  // extern "C"
