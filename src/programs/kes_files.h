// One FILE of a kes run that compresses, restores or tests, from its name
// to its output:
//   1. the output: standard output (-c, or standard input as source), the
//      -o name, FILE.ari when compressing, FILE less .ari when restoring;
//      a name that already has (compressing) or lacks (restoring) the
//      suffix is skipped with a warning;
//   2. refusals before any work: compressed data to or from a terminal, a
//      source that can't be opened (a folder is skipped with a warning),
//      an output that exists (without -f) or can't be created, source and
//      output the same file;
//   3. the whole source read, coded in memory (restoring with either
//      variant, variant_codec.h), the output put in place whole
//      (DestinationFile) with the source's mode and times;
//   4. with --rm, the source removed once its output is in place, and, when
//      compressing, once the output has been decoded back to the source.
// Every outcome is reported to the KesReport; nothing stops the next FILE.
#ifndef KESTREL_PROGRAMS_KES_FILES_H_
#define KESTREL_PROGRAMS_KES_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/header.h"
#include "programs/destination_file.h"
#include "programs/kes_levels.h"
#include "programs/kes_options.h"
#include "programs/kes_report.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

inline constexpr const char* kCompressedSuffix = ".ari";

class KesFiles {
 public:
  KesFiles(const KesOptions& options, KesReport& report, bool progressShown)
      : options_(options), report_(report), progressShown_(progressShown) {}
  ~KesFiles();
  KesFiles(const KesFiles&) = delete;
  KesFiles& operator=(const KesFiles&) = delete;

  // Every FILE in order. With more than one thread and FILE, up to that
  // many are coded at once, within the memory limit for their sum; each is
  // read, and its output put in place and reported, on this thread and in
  // the order given, so that files and messages are those of one thread.
  // Interrupts held after an output is in place are released before the
  // next FILE's work.
  void processAll(const std::vector<std::string>& files, unsigned threads);

 private:
  enum class Target { kNone, kStandardOutput, kFile };
  struct Job;

  SettingsRequest settingsRequest() const;
  // False, after its warning, for a FILE that is skipped.
  bool chooseOutput(const std::string& file, Target& target, std::string& outputName,
                    KesReport& report) const;
  // Up to the input read; false when the FILE is done with (skipped or
  // failed). `openNow`: the output is opened first, as one thread does;
  // otherwise only a name that exists is refused, and finish() opens it.
  bool prepare(Job& job, bool openNow) const;
  bool openDestination(Job& job) const;
  DestinationFile::Options destinationOptions() const;
  // The memory the job's coding takes, and its settings when compressing.
  void plan(Job& job) const;
  // The coding alone: no file is touched and nothing printed.
  void code(Job& job) const;
  // Output in place, report, source removed.
  void finish(Job& job) const;
  // False after the error. Compressing with --rm decodes the output and
  // compares it with the input first; restoring frees the input.
  bool compressInput(Job& job) const;
  bool restoreInput(Job& job) const;
  void runSerially(const std::vector<std::string>& files);
  void runInParallel(const std::vector<std::string>& files, unsigned threads);

  const KesOptions& options_;
  KesReport& report_;
  bool progressShown_;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_FILES_H_
