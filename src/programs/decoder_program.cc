// kestrel_d: restores the file a compressed file was made from.
#include <cstdio>
#include <vector>

#include "format/codec.h"
#include "model/arithmetic.h"
#include "programs/console.h"
#include "programs/file_io.h"
#include "programs/platform.h"
#include "programs/programs.h"

namespace kestrel::programs {

namespace {
constexpr const char* kDefaultSource = "book1.ari";
constexpr const char* kDefaultDestination = "book1.unp";
constexpr int kFailure = 1;
}  // namespace

template <class Variant>
int runDecoder(int argc, const char* const* argv) {
  if constexpr (std::is_same_v<Variant, model::ExtendedPrecision>) setExtendedPrecisionMode();
  printBanner();
  std::printf("Usage: kestrel_d [<source>] [<destination>]\n");

  SourceFile source;
  if (!(argc > 1 && source.open(argv[1])) && !source.open(kDefaultSource)) {
    std::printf("Failed to open file.\n");
    return kFailure;
  }
  DestinationFile destination;
  if (!(argc > 2 && destination.open(argv[2])) && !destination.open(kDefaultDestination)) {
    std::printf("Failed to create output file.\n");
    return kFailure;
  }
  armInterruptCleanup(destination.path().c_str(), destination.created());
  if (sameFile(source.descriptor(), destination.descriptor())) {
    std::printf("Source and destination are the same file.\n");
    destination.abandon();
    return kFailure;
  }

  std::vector<std::uint8_t> file;
  const FileStatus readStatus = source.readAll(file, SIZE_MAX);
  if (readStatus != FileStatus::kOk) {
    std::printf("%s\n", messageFor(readStatus));
    destination.abandon();
    return kFailure;
  }

  ConsoleProgress console(ConsoleProgress::Direction::kDecoder, tickCount());
  format::ByteBuffer restored;
  format::CompressedHeader header;
  const format::Status status =
      format::decompress<Variant>(file.data(), file.size(), restored, header, &console);
  if (status != format::Status::kOk) {
    console.fail(messageFor(status));
    destination.abandon();
    return kFailure;
  }
  const FileStatus writeStatus = destination.commit(restored.data.get(), restored.size);
  if (writeStatus != FileStatus::kOk) {
    console.fail(messageFor(writeStatus));
    destination.abandon();
    return kFailure;
  }
  source.close();
  console.printTiming();
  return 0;
}

template int runDecoder<model::ExtendedPrecision>(int, const char* const*);
template int runDecoder<model::DoublePrecision>(int, const char* const*);

}  // namespace kestrel::programs
