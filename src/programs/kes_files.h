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

#include "format/codec.h"
#include "programs/kes_levels.h"
#include "programs/kes_options.h"
#include "programs/kes_report.h"

namespace kestrel::programs {

inline constexpr const char* kCompressedSuffix = ".ari";

// "17 MiB": bytes rounded up to whole MiB.
std::string mibText(std::uint64_t bytes);

class KesFiles {
 public:
  KesFiles(const KesOptions& options, KesReport& report, bool progressShown)
      : options_(options), report_(report), progressShown_(progressShown) {}

  // `file` as given on the command line; "-" is standard input.
  void process(const std::string& file);

 private:
  enum class Target { kNone, kStandardOutput, kFile };

  // The output of a FILE in memory, and the line -v prints about it.
  struct Coded {
    std::vector<std::uint8_t> compressed;
    format::ByteBuffer restored;
    const std::uint8_t* data = nullptr;  // into one of the two
    std::size_t size = 0;
    std::string summary;
  };

  SettingsRequest settingsRequest() const;
  // False, after its warning, for a FILE that is skipped.
  bool chooseOutput(const std::string& file, Target& target, std::string& outputName) const;
  // False after the error. `verify`: decode the output and compare it with
  // the input first.
  bool compressInput(const std::string& shown, const std::vector<std::uint8_t>& input, bool verify,
                     Coded& coded) const;
  // Frees the input once it is restored.
  bool restoreInput(const std::string& shown, std::vector<std::uint8_t>& input, Coded& coded) const;

  const KesOptions& options_;
  KesReport& report_;
  bool progressShown_;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_FILES_H_
