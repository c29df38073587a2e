// Console output of both programs.
#include "programs/console.h"

#include <cstdio>
#include <cstring>

#include "model/tree_node.h"
#include "programs/platform.h"

namespace kestrel::programs {

void printBanner() {
  std::printf("Harrier Demo v2.02(3c+sse), Encoder by the Kestrel developers\n");
}

void printEncoderUsage() {
  std::printf("Usage: kestrel [options] [<source>] [<destination>]\n\n");
  std::printf("/?, /h - This text\n");
  std::printf("/o#    - Model order+1 selection (0..65536)\n");
  std::printf("/m#    - Dictionary size in megabytes (0..4095)\n");
  std::printf("Source by default equals to book1, dest to book1.ari :)\n");
}

void ConsoleProgress::started(const format::CompressedHeader& header) {
  std::printf("Tree Node size = %i\n", static_cast<int>(sizeof(model::TreeNode)));
  std::printf("Model MaxOrder = %i\n", static_cast<int>(header.maxOrder));
  std::printf("DictionarySize = %iM\n", static_cast<int>(header.dictionarySize));
  std::fflush(stdout);
}

void ConsoleProgress::checkpoint(const format::Progress& progress) {
  const std::uint32_t now = tickCount();
  const bool due =
      direction_ == Direction::kEncoder ? now >= nextProgressTick_ : now > nextProgressTick_;
  if (!due) return;
  nextProgressTick_ = now + 500;
  printProgress(progress);
}

void ConsoleProgress::finished(const format::Progress& progress) {
  printProgress(progress);
  std::printf("\n");
  lineOpen_ = false;
  std::fflush(stdout);
}

void ConsoleProgress::printProgress(const format::Progress& progress) {
  // Shown as the signed 32-bit numbers they always were; node memory wraps.
  std::printf(
      direction_ == Direction::kEncoder ? "\rInp=%i Out=%i M%i O%i    "
                                        : "\rInp=%i Out=%i M%i O%i   ",
      static_cast<int>(static_cast<std::uint32_t>(progress.inputPos)),
      static_cast<int>(static_cast<std::uint32_t>(progress.outputPos)),
      static_cast<int>(progress.nodeCount * static_cast<std::uint32_t>(sizeof(model::TreeNode))),
      static_cast<int>(progress.orderCount));
  lineOpen_ = true;
  std::fflush(stdout);
}

void ConsoleProgress::printTiming() {
  if (lineOpen_) std::printf("\n");
  lineOpen_ = false;
  const std::uint32_t elapsed = tickCount() - startTick_;
  std::printf("You'd just wasted %i.%03is\n", static_cast<int>(elapsed / 1000),
              static_cast<int>(elapsed % 1000));
  std::fflush(stdout);
}

void ConsoleProgress::fail(const char* message) {
  if (lineOpen_) std::printf("\n");
  lineOpen_ = false;
  std::printf("%s\n", message);
  std::fflush(stdout);
}

const char* messageFor(format::Status status) {
  using format::Status;
  switch (status) {
    case Status::kOk: return "Done.";
    case Status::kInputTooLarge:
      return "Input file is too large: 2 GiB or more can't be compressed.";
    case Status::kFileTooShort: return "Not a compressed file: shorter than 20 bytes.";
    case Status::kBadHeader:
      return "Not a compressed file: its header holds settings no encoder writes.";
    case Status::kLengthBeyondStream:
      return "Compressed file is damaged: its header claims more data than it holds.";
    case Status::kLengthOverLimit: return "Compressed file declares more data than allowed.";
    case Status::kDataEndsEarly: return "Compressed file is damaged: its data ends early.";
    case Status::kDamagedData: return "Compressed file is damaged: its data is inconsistent.";
    case Status::kTrailingData:
      return "Compressed file is damaged: bytes follow the end of its data.";
    case Status::kOutOfMemory: return "Not enough memory.";
  }
  return "Internal error.";
}

const char* messageFor(FileStatus status) {
  switch (status) {
    case FileStatus::kOk: return "Done.";
    case FileStatus::kTooLarge:
      return "Input file is too large: 2 GiB or more can't be compressed.";
    case FileStatus::kReadFailed: return "Failed to read the source file.";
    case FileStatus::kWriteFailed: return "Failed to write the output file.";
    case FileStatus::kCloseFailed: return "Failed to close the output file.";
    case FileStatus::kOutOfMemory: return "Not enough memory.";
    case FileStatus::kBeyondStream: return messageFor(format::Status::kTrailingData);
  }
  return "Internal error.";
}

std::string messageFor(FileStatus status, const std::string& name, int error) {
  std::string message = messageFor(status);
  if (status == FileStatus::kReadFailed || status == FileStatus::kWriteFailed ||
      status == FileStatus::kCloseFailed) {
    message += " " + name + ": " + std::strerror(error);
  }
  return message;
}

}  // namespace kestrel::programs
