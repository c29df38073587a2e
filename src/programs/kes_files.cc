// One FILE of a kes run.
#include "programs/kes_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "format/codec.h"
#include "programs/destination_file.h"
#include "programs/file_io.h"
#include "programs/kes_levels.h"
#include "programs/kes_progress.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

namespace {

constexpr const char* kStandardInputName = "(stdin)";
constexpr const char* kStandardOutputName = "(stdout)";
constexpr const char* kOutputExists = "File exists (-f replaces it)";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string speedText(std::uint64_t original, double seconds) {
  char text[32];
  if (seconds <= 0) return "-- MB/s";
  std::snprintf(text, sizeof text, "%.2f MB/s", static_cast<double>(original) / seconds / 1e6);
  return text;
}

bool sameContent(const format::ByteBuffer& restored, const std::vector<std::uint8_t>& input) {
  return restored.size == input.size() &&
         std::equal(input.begin(), input.end(), restored.data.get());
}

// The file read is still the one at its name, unchanged by the reading.
bool unchangedSince(const std::string& name, int fd, const struct stat& before) {
  struct stat now {};
  struct stat atName {};
  return fstat(fd, &now) == 0 && stat(name.c_str(), &atName) == 0 &&
         atName.st_dev == before.st_dev && atName.st_ino == before.st_ino &&
         now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace

std::string mibText(std::uint64_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

SettingsRequest KesFiles::settingsRequest() const {
  SettingsRequest request;
  request.level = options_.level;
  request.orderGiven = options_.orderGiven;
  request.memoryGiven = options_.memoryGiven;
  request.given = options_.settings;
  request.memoryLimit = options_.memoryLimit;
  // -M 0: no limit but the format's.
  if (options_.memoryLimitGiven && options_.memoryLimit == 0) request.memoryLimit = UINT64_MAX;
  return request;
}

bool KesFiles::chooseOutput(const std::string& file, Target& target,
                            std::string& outputName) const {
  const bool compressing = options_.mode == KesOptions::Mode::kCompress;
  if (options_.mode == KesOptions::Mode::kTest) {
    target = Target::kNone;
    return true;
  }
  if (options_.toStandardOutput || (file == "-" && options_.output.empty()) ||
      options_.output == "-") {
    target = Target::kStandardOutput;
    return true;
  }
  target = Target::kFile;
  if (!options_.output.empty()) {
    outputName = options_.output;
    return true;
  }
  if (compressing) {
    if (endsWith(file, kCompressedSuffix)) {
      report_.warning(file,
                      std::string("Already has the ") + kCompressedSuffix + " suffix, skipping");
      return false;
    }
    outputName = file + kCompressedSuffix;
    return true;
  }
  // "dir/.ari" would leave "dir/", a folder.
  const std::size_t stem = file.size() - std::strlen(kCompressedSuffix);
  if (!endsWith(file, kCompressedSuffix) || stem == 0 || file[stem - 1] == '/') {
    report_.warning(file, std::string("Has no ") + kCompressedSuffix +
                              " suffix, skipping (-c or -o restore it)");
    return false;
  }
  outputName = file.substr(0, stem);
  return true;
}

void KesFiles::process(const std::string& file) {
  const bool compressing = options_.mode == KesOptions::Mode::kCompress;
  const bool fromStandardInput = file == "-";
  const std::string shown = fromStandardInput ? kStandardInputName : file;

  Target target = Target::kNone;
  std::string outputName;
  if (!chooseOutput(file, target, outputName)) return;

  if (compressing && target == Target::kStandardOutput && !options_.force &&
      isatty(STDOUT_FILENO) == 1) {
    report_.error("Compressed data cannot be written to a terminal (-f writes it all the same)");
    return;
  }
  if (!compressing && fromStandardInput && isatty(STDIN_FILENO) == 1) {
    report_.error("Compressed data cannot be read from a terminal");
    return;
  }

  SourceFile source;
  int sourceFd = STDIN_FILENO;
  if (!fromStandardInput) {
    if (!source.open(file.c_str())) {
      if (source.error() == EISDIR) {
        report_.warning(shown, "Is a directory, skipping");
      } else {
        report_.error(shown, std::strerror(source.error()));
      }
      return;
    }
    sourceFd = source.descriptor();
  }
  struct stat sourceInfo {};
  if (fstat(sourceFd, &sourceInfo) != 0) {
    report_.error(shown, reasonFor(FileStatus::kReadFailed, errno));
    return;
  }

  // A device or pipe has no name to put a suffix on: /dev/null.ari would be
  // a new file in /dev.
  if (target == Target::kFile && options_.output.empty() && !S_ISREG(sourceInfo.st_mode) &&
      !options_.force) {
    report_.warning(shown, "Not a regular file, skipping (-c, -o or -f take it)");
    return;
  }

  DestinationFile::Options destinationOptions;
  destinationOptions.replaceExisting = options_.force;
  DestinationFile destination(destinationOptions);
  if (target == Target::kFile) {
    if (!destination.open(outputName.c_str())) {
      report_.error(outputName, destination.error() == EEXIST
                                    ? std::string(kOutputExists)
                                    : std::string(std::strerror(destination.error())));
      return;
    }
    if (destination.sameFileAs(sourceFd)) {
      report_.error(shown, "Source and output are the same file");
      return;
    }
    if (compressing && !options_.force && destination.isTerminal()) {
      report_.error(outputName,
                    "Compressed data cannot be written to a terminal (-f writes it all the same)");
      return;
    }
    if (S_ISREG(sourceInfo.st_mode)) destination.keepAttributesOf(sourceInfo);
  }

  std::vector<std::uint8_t> input;
  int readError = 0;
  const FileStatus readStatus =
      readWhole(sourceFd, input,
                compressing ? std::size_t{format::kMaxOriginalLength} + 1 : SIZE_MAX, readError);
  if (readStatus != FileStatus::kOk) {
    report_.error(shown, reasonFor(readStatus, readError));
    return;
  }
  const bool removing = options_.removeSource && target == Target::kFile && !fromStandardInput &&
                        S_ISREG(sourceInfo.st_mode);

  Coded coded;
  const bool coding = compressing ? compressInput(shown, input, removing, coded)
                                  : restoreInput(shown, input, coded);
  if (!coding) return;

  if (target == Target::kStandardOutput) {
    if (!writeFully(STDOUT_FILENO, coded.data, coded.size)) {
      report_.error(kStandardOutputName, reasonFor(FileStatus::kWriteFailed, errno));
      return;
    }
  } else if (target == Target::kFile) {
    const FileStatus writeStatus = destination.commit(coded.data, coded.size);
    if (writeStatus != FileStatus::kOk) {
      // EEXIST: a file appeared at the name while the run went on.
      report_.error(outputName, destination.error() == EEXIST
                                    ? std::string(kOutputExists)
                                    : reasonFor(writeStatus, destination.error()));
      return;
    }
    if (destination.attributesError() != 0) {
      report_.warning(outputName, std::string("Cannot give it the source's mode and times: ") +
                                      std::strerror(destination.attributesError()));
    }
  }
  report_.info(shown, coded.summary);

  if (removing) {
    if (!unchangedSince(file, sourceFd, sourceInfo)) {
      report_.warning(shown, "Changed while it was read, so it is kept");
    } else if (unlink(file.c_str()) != 0) {
      report_.warning(shown, std::string("Cannot remove it: ") + std::strerror(errno));
    }
  }
}

bool KesFiles::compressInput(const std::string& shown, const std::vector<std::uint8_t>& input,
                             bool verify, Coded& coded) const {
  const auto start = std::chrono::steady_clock::now();
  const SettingsChoice choice = chooseSettings(input.data(), input.size(), settingsRequest());
  if (!choice.ok) {
    report_.error(shown, choice.error);
    return false;
  }
  SettingsChoice used = choice;
  format::Status status;
  std::uint32_t retries = 0;
  {
    KesProgress progress(progressShown_, report_.programName(), shown,
                         KesProgress::Direction::kCompress);
    status = compressChoosing(options_.variant, input.data(), input.size(), used, coded.compressed,
                              &progress, retries);
  }
  const format::CompressedHeader& settings = used.settings;
  if (status != format::Status::kOk) {
    report_.error(shown, reasonFor(status));
    return false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (verify) {
    // The source goes for good: its output must give it back first.
    format::ByteBuffer check;
    format::CompressedHeader header;
    if (decompressWith(options_.variant, coded.compressed.data(), coded.compressed.size(), check,
                       header) != format::Status::kOk ||
        !sameContent(check, input)) {
      report_.error(shown, "The compressed data does not restore the source; nothing written");
      return false;
    }
  }
  coded.data = coded.compressed.data();
  coded.size = coded.compressed.size();
  coded.summary = withThousands(input.size()) + " -> " + withThousands(coded.size) +
                  " bytes (ratio " + ratioText(coded.size, input.size()) + "), " +
                  variantName(options_.variant) + " variant, order " +
                  std::to_string(settings.maxOrder) + ", " +
                  std::to_string(settings.dictionarySize) + " MiB model, restore needs " +
                  mibText(restoreMemoryBytes(settings.dictionarySize, input.size(), coded.size)) +
                  ", " + speedText(input.size(), seconds);
  return true;
}

bool KesFiles::restoreInput(const std::string& shown, std::vector<std::uint8_t>& input,
                            Coded& coded) const {
  const auto start = std::chrono::steady_clock::now();
  format::CompressedHeader header;
  if (options_.memoryLimitGiven && options_.memoryLimit != 0 &&
      format::readHeader(input.data(), input.size(), header) == format::Status::kOk) {
    const std::uint64_t needs =
        restoreMemoryBytes(header.dictionarySize, header.originalLength, input.size());
    if (needs > options_.memoryLimit) {
      report_.error(shown, "Needs " + mibText(needs) +
                               " of memory to restore, more than the limit of " +
                               mibText(options_.memoryLimit) + " (-M)");
      return false;
    }
  }
  EitherVariantResult result;
  {
    KesProgress progress(progressShown_, report_.programName(), shown,
                         KesProgress::Direction::kDecompress);
    result = decompressEither(options_.variant, input.data(), input.size(), coded.restored, header,
                              &progress);
  }
  if (result.status != format::Status::kOk) {
    report_.error(shown, reasonFor(result.status));
    return false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  coded.data = coded.restored.data.get();
  coded.size = coded.restored.size;
  coded.summary = withThousands(input.size()) + " -> " + withThousands(coded.size) + " bytes, " +
                  (result.otherVariant ? "written by the " : "read by the ") +
                  variantName(result.variant) + " variant, " + speedText(coded.size, seconds);
  // The compressed data is done with, while the restored data may be large.
  std::vector<std::uint8_t>().swap(input);
  return true;
}

}  // namespace kestrel::programs
