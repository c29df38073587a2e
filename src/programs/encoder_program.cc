// kestrel: compresses one file into one compressed file.
#include <cstdio>
#include <vector>

#include "format/codec.h"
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
constexpr const char* kDefaultSource = "book1";
constexpr const char* kDefaultDestination = "book1.ari";
constexpr int kFailure = 1;
}  // namespace

template <class Variant>
int runEncoder(int argc, const char* const* argv) {
  if (!prepareProcess()) {
    std::fprintf(stderr, "Cannot open /dev/null for a closed standard stream.\n");
    return 1;
  }
  if constexpr (model::kComputesOnX87Unit<Variant>) setExtendedPrecisionMode();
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
  const char* sourceName = index < argc ? argv[index] : kDefaultSource;
  const char* destinationName = index + 1 < argc ? argv[index + 1] : kDefaultDestination;
  SourceFile source;
  DestinationFile destination;
  if (!openRunFiles(sourceName, destinationName, source, destination)) return kFailure;

  std::vector<std::uint8_t> input;
  const FileStatus readStatus = source.readAll(input, std::size_t{format::kMaxOriginalLength} + 1);
  if (readStatus != FileStatus::kOk) {
    std::printf("%s\n", messageFor(readStatus, sourceName, source.error()).c_str());
    destination.abandon();
    return kFailure;
  }

  ConsoleProgress console(ConsoleProgress::Direction::kEncoder, tickCount());
  std::vector<std::uint8_t> output;
  const format::Status status =
      format::compress<Variant>(input.data(), input.size(), options.settings, output, &console);
  if (status != format::Status::kOk) {
    console.fail(messageFor(status));
    destination.abandon();
    return kFailure;
  }
  const FileStatus writeStatus = destination.commit(output.data(), output.size());
  if (writeStatus != FileStatus::kOk) {
    console.fail(messageFor(writeStatus, destinationName, destination.error()).c_str());
    return kFailure;
  }
  source.close();
  console.printTiming();
  return 0;
}

template int runEncoder<model::ExtendedPrecision>(int, const char* const*);
template int runEncoder<model::DoublePrecision>(int, const char* const*);

}  // namespace kestrel::programs
