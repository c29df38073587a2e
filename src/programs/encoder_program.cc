// kestrel: compresses one file into one compressed file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "format/header.h"
#include "kestrel.h"
#include "model/arithmetic.h"
#include "programs/command_line.h"
#include "programs/console.h"
#include "programs/destination_file.h"
#include "programs/file_io.h"
#include "programs/platform.h"
#include "programs/programs.h"
#include "programs/run_files.h"

namespace kestrel::programs {

namespace {
// Compresses one file in a single pass: parse the options, open source and destination together,
// read the whole input into memory, compress it through the C API, then commit the result. The
// data stays in memory until the commit, and the paths that fail before it abandon the
// destination. Failures return kFailure or 1, while the help text counts as success.
constexpr const char* kDefaultSource = "book1";
constexpr const char* kDefaultDestination = "book1.ari";
constexpr int kFailure = 1;
}  // namespace

template <class Variant>
int runEncoder(int argc, const char* const* argv) {
  // Comes before any file is opened: with a standard stream closed, the next open could get
  // descriptor 0, 1 or 2, and printed text would land in that file.
  if (!prepareProcess()) {
    std::fprintf(stderr, "Cannot open /dev/null for a closed standard stream.\n");
    return 1;
  }
  printBanner();
  std::printf("Use /? to get some help.\n");

  const EncoderOptions options = parseEncoderOptions(argc, argv);
  if (options.outcome == EncoderOptions::Outcome::kUsage) {
    printEncoderUsage();
    return 0;
  }
  if (options.outcome == EncoderOptions::Outcome::kInvalid) {
    std::printf("Invalid option!\n");
    return kFailure;
  }

  // The default names stand in for absent arguments only.
  const int index = options.firstFileArgument;
  // With argc 3 and index 2, argv[2] is the source and index + 1 is past the end, so the output
  // goes to book1.ari, whatever the source is called.
  const char* sourceName = index < argc ? argv[index] : kDefaultSource;
  const char* destinationName = index + 1 < argc ? argv[index + 1] : kDefaultDestination;
  SourceFile source;
  DestinationFile destination;
  if (!openRunFiles(sourceName, destinationName, source, destination)) return kFailure;

  std::vector<std::uint8_t> input;
  // readAll refuses `limit` bytes or more, so the limit is one above the largest length accepted.
  const FileStatus readStatus = source.readAll(input, std::size_t{format::kMaxOriginalLength} + 1);
  if (readStatus != FileStatus::kOk) {
    std::printf("%s\n", messageFor(readStatus, sourceName, source.error()).c_str());
    destination.abandon();
    return kFailure;
  }

  ConsoleProgress console(ConsoleProgress::Direction::kEncoder, tickCount());
  const std::unique_ptr<kestrel_cctx, void (*)(kestrel_cctx*)> context(kestrel_cctx_create(),
                                                                       kestrel_cctx_free);
  kestrel_params params;
  kestrel_params_init(&params);
  params.variant = apiVariant<Variant>();
  params.max_order = options.settings.maxOrder;
  params.memory_mib = options.settings.dictionarySize;
  params.progress = ConsoleProgress::onProgress;
  params.progress_user = &console;
  const void* output = nullptr;
  // output is not freed here, and commit reads it while context is still alive.
  const std::int64_t size = context ? kestrel_cctx_compress_held(context.get(), input.data(),
                                                                 input.size(), &params, &output)
                                    : std::int64_t{KESTREL_ERROR_OUT_OF_MEMORY};
  if (size < 0) {
    console.fail(messageFor(size));
    destination.abandon();
    return kFailure;
  }
  const FileStatus writeStatus =
      destination.commit(static_cast<const std::uint8_t*>(output), static_cast<std::size_t>(size));
  if (writeStatus != FileStatus::kOk) {
    console.fail(messageFor(writeStatus, destinationName, destination.error()).c_str());
    return kFailure;
  }
  source.close();
  console.printTiming();
  return 0;
}

// The template's body is visible in this .cc only, so other sources link against these
// instantiations.
template int runEncoder<model::ExtendedPrecision>(int, const char* const*);
template int runEncoder<model::DoublePrecision>(int, const char* const*);

}  // namespace kestrel::programs
