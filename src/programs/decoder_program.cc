// kestrel_d: restores the file a compressed file was made from.
#include <cstdio>
#include <string>
#include <vector>

#include "format/codec.h"
#include "model/arithmetic.h"
#include "programs/console.h"
#include "programs/destination_file.h"
#include "programs/file_io.h"
#include "programs/platform.h"
#include "programs/programs.h"
#include "programs/run_files.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

namespace {
constexpr const char* kDefaultSource = "book1.ari";
constexpr const char* kDefaultDestination = "book1.unp";
constexpr int kFailure = 1;

// The message for a file this variant refuses. A file that the other
// variant consumes exactly is not damaged: the message says where it goes.
std::string refusalMessage(VariantId variant, format::Status status,
                           const std::vector<std::uint8_t>& file) {
  if (mayBeOtherVariant(status)) {
    const VariantId other = otherVariant(variant);
    format::ByteBuffer restored;
    format::CompressedHeader header;
    if (decompressWith(other, file.data(), file.size(), restored, header) == format::Status::kOk) {
      return std::string("This file was written by the ") + variantName(other) +
             " variant: restore it with " + decoderProgramName(other) + ".";
    }
  }
  return messageFor(status);
}

}  // namespace

template <class Variant>
int runDecoder(int argc, const char* const* argv) {
  if (!prepareProcess()) {
    std::fprintf(stderr, "Cannot open /dev/null for a closed standard stream.\n");
    return 1;
  }
  if constexpr (model::kComputesOnX87Unit<Variant>) setExtendedPrecisionMode();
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

  ConsoleProgress console(ConsoleProgress::Direction::kDecoder, tickCount());
  format::ByteBuffer restored;
  format::CompressedHeader header;
  const format::Status status =
      format::decompress<Variant>(file.data(), file.size(), restored, header, &console);
  if (status != format::Status::kOk) {
    restored = format::ByteBuffer{};
    console.fail(refusalMessage(variantIdOf<Variant>(), status, file).c_str());
    destination.abandon();
    return kFailure;
  }
  const FileStatus writeStatus = destination.commit(restored.data.get(), restored.size);
  if (writeStatus != FileStatus::kOk) {
    console.fail(messageFor(writeStatus, destinationName, destination.error()).c_str());
    return kFailure;
  }
  source.close();
  console.printTiming();
  return 0;
}

template int runDecoder<model::ExtendedPrecision>(int, const char* const*);
template int runDecoder<model::DoublePrecision>(int, const char* const*);

}  // namespace kestrel::programs
