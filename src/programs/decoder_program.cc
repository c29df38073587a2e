// kestrel_d: restores the file a compressed file was made from.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrel.h"
#include "model/arithmetic.h"
#include "programs/console.h"
#include "programs/destination_file.h"
#include "programs/file_io.h"
#include "programs/platform.h"
#include "programs/programs.h"
#include "programs/run_files.h"

namespace kestrel::programs {

namespace {
constexpr const char* kDefaultSource = "book1.ari";
constexpr const char* kDefaultDestination = "book1.unp";
constexpr int kFailure = 1;

// The message for a file this variant refuses. A file that the other
// variant consumes exactly is not damaged: the message says where it goes.
std::string refusalMessage(int variant, std::int64_t code, const std::vector<std::uint8_t>& file) {
  // Trying the other variant costs a full second decompression, so it is done only for codes that
  // the library says a variant mismatch could cause.
  if (kestrel_error_may_be_other_variant(code) != 0) {
    const int other =
        variant == KESTREL_VARIANT_EXTENDED ? KESTREL_VARIANT_DOUBLE : KESTREL_VARIANT_EXTENDED;
    const std::int64_t length = kestrel_decompressed_size(file.data(), file.size());
    // If this allocation fails, the hint is dropped and the plain library message is returned
    // instead.
    std::unique_ptr<std::uint8_t[]> scratch(
        new (std::nothrow) std::uint8_t[length > 0 ? static_cast<std::size_t>(length) : 1]);
    // Only a result equal to the header's length proves that the other variant fits; an error code
    // or a different length falls through to the plain message.
    if (scratch != nullptr &&
        kestrel_decompress(scratch.get(), static_cast<std::size_t>(length), file.data(),
                           file.size(), other, nullptr) == length) {
      const bool extended = other == KESTREL_VARIANT_EXTENDED;
      return std::string("This file was written by the ") + (extended ? "extended" : "double") +
             " variant: restore it with " + (extended ? "kestrel_d" : "kestrel_d-double") + ".";
    }
  }
  return messageFor(code);
}

}  // namespace

// The whole file is read and restored in memory before commit writes a byte, so a damaged or
// refused file leaves an existing destination's contents alone. Returns 0 on success and 1 on
// failure.
template <class Variant>
int runDecoder(int argc, const char* const* argv) {
  // Must come before any file is opened: a closed standard stream leaves its descriptor free, and
  // the next open could receive it, so that console text would land in that file.
  if (!prepareProcess()) {
    std::fprintf(stderr, "Cannot open /dev/null for a closed standard stream.\n");
    return 1;
  }
  printBanner();
  std::printf("Usage: kestrel_d [<source>] [<destination>]\n");

  // The default names stand in for absent arguments only.
  const char* sourceName = argc > 1 ? argv[1] : kDefaultSource;
  const char* destinationName = argc > 2 ? argv[2] : kDefaultDestination;
  SourceFile source;
  DestinationFile destination;
  if (!openRunFiles(sourceName, destinationName, source, destination)) return kFailure;

  std::vector<std::uint8_t> file;
  const FileStatus readStatus = source.readAllCompressed(file);
  if (readStatus != FileStatus::kOk) {
    std::printf("%s\n", messageFor(readStatus, sourceName, source.error()).c_str());
    destination.abandon();
    return kFailure;
  }

  // The clock starts after the source is read, so the timing line covers restoring and writing but
  // not reading.
  ConsoleProgress console(ConsoleProgress::Direction::kDecoder, tickCount());
  // Sized by the header, which the library checks again before it writes.
  const std::int64_t length = kestrel_decompressed_size(file.data(), file.size());
  std::unique_ptr<std::uint8_t[]> restored;
  // Starting from the length lets a negative code from the size query reach the failure check
  // below without a branch of its own.
  std::int64_t status = length;
  if (length >= 0) {
    // The non-throwing form turns a shortage of memory into a status. An empty original still gets
    // one byte, so a null pointer can only mean failure.
    restored.reset(new (std::nothrow)
                       std::uint8_t[length > 0 ? static_cast<std::size_t>(length) : 1]);
    // Owned by this block, so the context is freed before the failure path may start a second
    // decompression. The console outlives it, as the callback needs.
    const std::unique_ptr<kestrel_dctx, void (*)(kestrel_dctx*)> context(kestrel_dctx_create(),
                                                                         kestrel_dctx_free);
    if (restored == nullptr || !context) {
      status = KESTREL_ERROR_OUT_OF_MEMORY;
    } else {
      kestrel_dctx_set_progress(context.get(), ConsoleProgress::onProgress, &console);
      status =
          kestrel_dctx_decompress(context.get(), restored.get(), static_cast<std::size_t>(length),
                                  file.data(), file.size(), apiVariant<Variant>(), nullptr);
    }
  }
  if (status < 0) {
    // Released first because refusalMessage may allocate another buffer of the same size.
    restored.reset();
    console.fail(refusalMessage(apiVariant<Variant>(), status, file).c_str());
    destination.abandon();
    return kFailure;
  }
  const FileStatus writeStatus =
      destination.commit(restored.get(), static_cast<std::size_t>(length));
  // No abandon is needed here: commit has already closed the file and removed a temporary one when
  // it reports failure.
  if (writeStatus != FileStatus::kOk) {
    console.fail(messageFor(writeStatus, destinationName, destination.error()).c_str());
    return kFailure;
  }
  source.close();
  console.printTiming();
  return 0;
}

// The template's body is visible only in this source file, so these two instantiations are what
// callers elsewhere link to.
template int runDecoder<model::ExtendedPrecision>(int, const char* const*);
template int runDecoder<model::DoublePrecision>(int, const char* const*);

}  // namespace kestrel::programs
