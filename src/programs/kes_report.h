// kes's messages on standard error, and the exit status they add up to.
//
//   kes: FILE: reason     an error (status 1) or a warning (status 2)
//   kes: FILE: text       with -v, what was done
// The status of a run is 1 if any error occurred, else 2 if any warning
// did, else 0, as xz has it. -q silences warnings, -qq errors too; neither
// changes the status.
#ifndef KESTREL_PROGRAMS_KES_REPORT_H_
#define KESTREL_PROGRAMS_KES_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "format/status.h"
#include "programs/file_io.h"

namespace kestrel::programs {

class KesReport {
 public:
  KesReport(const char* programName, int quiet, int verbose)
      : programName_(programName), quiet_(quiet), verbose_(verbose) {}

  const char* programName() const { return programName_; }

  // `file` is the name as given, or "(stdin)" / "(stdout)".
  void error(const std::string& file, const std::string& reason);
  // A failure that belongs to no file.
  void error(const std::string& reason);
  void warning(const std::string& file, const std::string& reason);
  void info(const std::string& file, const std::string& text);

  int exitStatus() const { return errors_ ? 1 : warnings_ ? 2 : 0; }

  // Lines kept rather than printed, for a FILE coded beside others: its
  // messages come out in their turn, through replay().
  void keepLines() { keeping_ = true; }
  // Prints what `other` kept, and takes its errors and warnings as ours.
  void replay(const KesReport& other);

 private:
  void print(const std::string& file, const std::string& text);

  const char* programName_;
  int quiet_;
  int verbose_;
  bool errors_ = false;
  bool warnings_ = false;
  bool keeping_ = false;
  std::vector<std::string> kept_;
};

// The reasons kes gives: the programs' message for a status, as the tail of
// "kes: FILE: reason".
std::string reasonFor(std::int64_t code);
// A failed read or write with the system's reason: "Read error: ...".
std::string reasonFor(FileStatus status, int error);

// 768771 -> "768,771".
std::string withThousands(std::uint64_t value);
// "17 MiB": bytes rounded up to whole MiB.
std::string mibText(std::uint64_t bytes);
// Compressed over original bytes, "0.247"; "--" for no original bytes.
std::string ratioText(std::uint64_t compressed, std::uint64_t original);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_REPORT_H_
