// kes's progress line: one line on standard error that overwrites itself,
//   kes: book1: 45%  0.31 MB/s  ratio 0.271  0:12 left
// with the share of the original bytes done, their speed, compressed over
// original bytes so far, and the time left at that speed. Shown only on a
// terminal, and gone once the run ends: nothing of it reaches a log.
#ifndef KESTREL_PROGRAMS_KES_PROGRESS_H_
#define KESTREL_PROGRAMS_KES_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "kestrel.h"

namespace kestrel::programs {

class KesProgress {
 public:
  enum class Direction { kCompress, kDecompress };

  // shown: whether to print at all (standard error a terminal, no -q).
  KesProgress(bool shown, const char* programName, const std::string& file, Direction direction)
      : shown_(shown),
        prefix_(std::string(programName) + ": " + shortened(file) + ": "),
        direction_(direction) {}
  ~KesProgress() { clear(); }
  KesProgress(const KesProgress&) = delete;
  KesProgress& operator=(const KesProgress&) = delete;

  // Each run starts the clock afresh: a second attempt at decoding shows
  // its own progress. Never stops the run.
  bool onProgress(const kestrel_progress& progress);

  // Removes the line, if one is shown.
  void clear();

 private:
  static std::string shortened(const std::string& file);
  void checkpoint(const kestrel_progress& progress);

  bool shown_;
  std::string prefix_;
  Direction direction_;
  std::uint32_t total_ = 0;  // original bytes of the run
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point next_{};
  std::size_t lineLength_ = 0;  // of the line on screen; 0 for none
};

// "0:07", "12:34", "1:02:03".
std::string clockTime(std::uint64_t seconds);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_PROGRESS_H_
