// kes's progress line.
#include "programs/kes_progress.h"

#include <cstdio>

namespace kestrel::programs {

namespace {
// Draws a progress line on standard error and overwrites it in place. A started event sets the
// total and the clock, checkpoints redraw the line at most twice a second, and other events and
// the destructor erase it. lineLength_ ties these steps together: it records how much of the line
// is occupied, so that a shorter line or clear() can blank it.
constexpr auto kInterval = std::chrono::milliseconds(500);
constexpr std::size_t kLongestName = 40;
}  // namespace

std::string clockTime(std::uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

// Keeps the end of the name: of 50 bytes the last 37 stay behind the dots, 40 in all.
std::string KesProgress::shortened(const std::string& file) {
  if (file.size() <= kLongestName) return file;
  return "..." + file.substr(file.size() - (kLongestName - 3));
}

bool KesProgress::onProgress(const kestrel_progress& progress) {
  switch (progress.event) {
    case KESTREL_PROGRESS_STARTED:
      total_ = progress.original_size;
      start_ = std::chrono::steady_clock::now();
      // Lets the first checkpoint of a run print without waiting for the interval.
      next_ = start_;
      break;
    case KESTREL_PROGRESS_CHECKPOINT: checkpoint(progress); break;
    default: clear(); break;
  }
  return true;
}

void KesProgress::checkpoint(const kestrel_progress& progress) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kInterval;

  const std::uint64_t done = progress.bytes_done;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The compressed bytes so far: the encoder's output, the decoder's input.
  const std::uint64_t compressed =
      direction_ == Direction::kCompress ? progress.output_pos : progress.input_pos;
  std::string speed = "--";
  std::string ratio = "--";
  std::string left = "--:--";
  // Guards the divisions by done and seconds; until both are above zero the dashes stay.
  if (done > 0 && seconds > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(done) / seconds / 1e6);
    speed = text;
    std::snprintf(text, sizeof text, "%.3f",
                  static_cast<double>(compressed) / static_cast<double>(done));
    ratio = text;
    // The rest at the average speed so far, rounded: 250 of 1,000 bytes in 2 seconds give 2 * 750
    // / 250 = 6 seconds, shown as 0:06.
    left = clockTime(static_cast<std::uint64_t>(
        seconds * static_cast<double>(total_ - done) / static_cast<double>(done) + 0.5));
  }
  const unsigned percent =
      total_ == 0 ? 100u : static_cast<unsigned>(done * 100 / std::uint64_t{total_});
  char line[256];
  const int length =
      std::snprintf(line, sizeof line, "%s%3u%%  %s MB/s  ratio %s  %s left", prefix_.c_str(),
                    percent, speed.c_str(), ratio.c_str(), left.c_str());
  // snprintf returns the length the full text would have had, so a cut line counts as the 255
  // characters that were stored.
  const std::size_t shownLength = length < 0 ? 0
                                  : static_cast<std::size_t>(length) < sizeof line
                                      ? static_cast<std::size_t>(length)
                                      : sizeof line - 1;
  // Blanks over what is left of a longer earlier line.
  const std::size_t padding = lineLength_ > shownLength ? lineLength_ - shownLength : 0;
  std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(padding), "");
  std::fflush(stderr);
  lineLength_ = shownLength + padding;
}

void KesProgress::clear() {
  if (lineLength_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(lineLength_), "");
  std::fflush(stderr);
  lineLength_ = 0;
}

}  // namespace kestrel::programs
