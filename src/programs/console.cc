// Console output of both programs.
#include "programs/console.h"

#include <cstdio>
#include <cstring>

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

// The model's nodes are 16 bytes: the memory figures count in them.
constexpr int kTreeNodeBytes = 16;

// The user pointer is cast back without a check, so this function must be registered together with
// a live ConsoleProgress. An event other than start or checkpoint counts as the end and closes the
// progress line.
int ConsoleProgress::onProgress(const kestrel_progress* progress, void* user) {
  auto* console = static_cast<ConsoleProgress*>(user);
  switch (progress->event) {
    case KESTREL_PROGRESS_STARTED: console->started(*progress); break;
    case KESTREL_PROGRESS_CHECKPOINT: console->checkpoint(*progress); break;
    default: console->finished(*progress); break;
  }
  return 0;
}

// Each settings line ends with its own newline, so lineOpen_ stays as it is. The flush shows them
// before the long work begins, even when output is buffered.
void ConsoleProgress::started(const kestrel_progress& progress) {
  std::printf("Tree Node size = %i\n", kTreeNodeBytes);
  std::printf("Model MaxOrder = %i\n", static_cast<int>(progress.max_order));
  std::printf("DictionarySize = %iM\n", static_cast<int>(progress.memory_mib));
  std::fflush(stdout);
}

void ConsoleProgress::checkpoint(const kestrel_progress& progress) {
  const std::uint32_t now = tickCount();
  // Both directions start with nextProgressTick_ at the start tick. With a start of 1000, a
  // checkpoint at 1000 prints for the encoder and sets 1500; the decoder stays silent until 1001,
  // sets 1501 and prints again from 1502.
  const bool due =
      direction_ == Direction::kEncoder ? now >= nextProgressTick_ : now > nextProgressTick_;
  if (!due) return;
  // Counted from now and not from the missed due time, so a late checkpoint is not followed by a
  // burst of prints.
  nextProgressTick_ = now + 500;
  printProgress(progress);
}

// The last figures bypass the pacing. Clearing lineOpen_ after the newline keeps printTiming and
// fail from adding an empty line.
void ConsoleProgress::finished(const kestrel_progress& progress) {
  printProgress(progress);
  std::printf("\n");
  lineOpen_ = false;
  std::fflush(stdout);
}

// The carriage return rewrites the same line, and the trailing blanks cover what a slightly longer
// earlier line left. Without a newline a line-buffered terminal would show nothing, hence the
// flush. M counts bytes: 65536 nodes print as M1048576.
void ConsoleProgress::printProgress(const kestrel_progress& progress) {
  // Shown as the signed 32-bit numbers they always were; node memory wraps.
  std::printf(direction_ == Direction::kEncoder ? "\rInp=%i Out=%i M%i O%i    "
                                                : "\rInp=%i Out=%i M%i O%i   ",
              static_cast<int>(static_cast<std::uint32_t>(progress.input_pos)),
              static_cast<int>(static_cast<std::uint32_t>(progress.output_pos)),
              static_cast<int>(progress.tree_nodes * static_cast<std::uint32_t>(kTreeNodeBytes)),
              static_cast<int>(progress.active_orders));
  lineOpen_ = true;
  std::fflush(stdout);
}

void ConsoleProgress::printTiming() {
  if (lineOpen_) std::printf("\n");
  lineOpen_ = false;
  // Unsigned subtraction stays right across one wrap of the counter: a start of 4294967000 and a
  // reading of 704 give 1000, printed as 1.000s.
  const std::uint32_t elapsed = tickCount() - startTick_;
  std::printf("You'd just wasted %i.%03is\n", static_cast<int>(elapsed / 1000),
              static_cast<int>(elapsed % 1000));
  std::fflush(stdout);
}

void ConsoleProgress::fail(const char* message) {
  if (lineOpen_) std::printf("\n");
  lineOpen_ = false;
  // The message passes through %s, so a percent sign in a file name prints as it stands.
  std::printf("%s\n", message);
  std::fflush(stdout);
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
    case FileStatus::kBeyondStream: return kestrel_error_name(KESTREL_ERROR_TRAILING_DATA);
  }
  // Reached only by a value outside the cases above, as the switch has no default.
  return "Internal error.";
}

// The error number must be the one saved when the operation failed; for the other statuses it is
// ignored, as is the name.
std::string messageFor(FileStatus status, const std::string& name, int error) {
  std::string message = messageFor(status);
  if (status == FileStatus::kReadFailed || status == FileStatus::kWriteFailed ||
      status == FileStatus::kCloseFailed) {
    message += " " + name + ": " + std::strerror(error);
  }
  return message;
}

}  // namespace kestrel::programs
