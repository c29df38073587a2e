// Console output of both programs: banner, settings, progress, timing and the
// one-line failure messages. Everything goes to standard output.
#ifndef KESTREL_PROGRAMS_CONSOLE_H_
#define KESTREL_PROGRAMS_CONSOLE_H_

#include <cstdint>
#include <string>

#include "kestrel.h"
#include "programs/file_io.h"

namespace kestrel::programs {

void printBanner();
void printEncoderUsage();

// Prints the settings lines, paces and prints the progress line, and knows
// whether a progress line is open (not yet ended by a newline). Fed by the
// library's progress callback (onProgress), which it never cancels.
class ConsoleProgress {
 public:
  enum class Direction { kEncoder, kDecoder };

  // startTick: when the run's clock started; the first checkpoint compares
  // the clock with it.
  ConsoleProgress(Direction direction, std::uint32_t startTick)
      : direction_(direction), startTick_(startTick), nextProgressTick_(startTick) {}

  // A kestrel_progress_fn; user is the ConsoleProgress.
  static int onProgress(const kestrel_progress* progress, void* user);

  // Ends an open progress line and prints the timing line.
  void printTiming();
  // Ends an open progress line, then prints message and a newline.
  void fail(const char* message);

 private:
  void started(const kestrel_progress& progress);
  void checkpoint(const kestrel_progress& progress);
  void finished(const kestrel_progress& progress);
  void printProgress(const kestrel_progress& progress);

  Direction direction_;
  std::uint32_t startTick_;
  std::uint32_t nextProgressTick_;
  bool lineOpen_ = false;
};

// The library's text for a result of its calls.
inline const char* messageFor(std::int64_t code) { return kestrel_error_name(code); }
const char* messageFor(FileStatus status);
// messageFor(status), and for a failed read, write or close the file's name
// and the system's reason: "Failed to write the output file. out: No space
// left on device".
std::string messageFor(FileStatus status, const std::string& name, int error);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_CONSOLE_H_
