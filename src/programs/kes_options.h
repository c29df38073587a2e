// kes's command line, read with getopt_long as xz and zstd read theirs.
//
//   kes [OPTION]... [FILE]...
//   unkes [OPTION]... [FILE]...     the same as kes -d
//
// Options and file names may come in any order; "--" ends the options, and
// "-" or no FILE at all is standard input.
#ifndef KESTREL_PROGRAMS_KES_OPTIONS_H_
#define KESTREL_PROGRAMS_KES_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "format/header.h"
#include "programs/kes_levels.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

struct KesOptions {
  enum class Mode { kCompress, kDecompress, kTest, kList };
  // What the command line asks for: a run, the help or version text, or
  // nothing but its error message.
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };

  Outcome outcome = Outcome::kRun;
  std::string error;  // for kUsageError, without the program's name
  Mode mode = Mode::kCompress;
  bool toStandardOutput = false;      // -c
  std::string output;                 // -o; empty when not given
  bool force = false;                 // -f
  bool removeSource = false;          // --rm; -k puts it back to keeping
  int quiet = 0;                      // -q, counted
  int verbose = 0;                    // -v, counted
  format::CompressedHeader settings;  // --order, --memory
  bool orderGiven = false;
  bool memoryGiven = false;
  int level = kDefaultLevel;      // -0 .. -9, --fast, --best
  std::uint64_t memoryLimit = 0;  // -M, bytes; 0 for the default
  bool memoryLimitGiven = false;  // -M, which restoring also obeys
  unsigned threads = 1;           // -T; 0 asks for one per processor
  std::uint64_t workLimit = 0;    // --work-limit, steps a restore may take; 0: none
  VariantId variant = VariantId::kExtended;
  std::vector<std::string> files;  // as given; "-" is standard input
};

// Reads the command line. The program's own name decides the default mode:
// unkes decompresses. Uses getopt_long, so it resets getopt's state first
// and may reorder argv as getopt_long does.
KesOptions parseKesOptions(int argc, char** argv);

// The name the program was called by, for messages: "kes" or "unkes".
const char* kesProgramName(const char* argv0);

// On standard output.
void printKesHelp(const char* programName);
void printKesVersion();

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_OPTIONS_H_
