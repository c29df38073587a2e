// kes and unkes: the run over every FILE.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "programs/kes_files.h"
#include "programs/kes_list.h"
#include "programs/kes_options.h"
#include "programs/kes_report.h"
#include "programs/platform.h"
#include "programs/programs.h"

namespace kestrel::programs {

// Runs one command from start to exit status. The process is prepared before the arguments are
// parsed, and help, version and usage errors return before any FILE is handled. Otherwise a single
// KesReport, passed by reference to the list or the file processor, gathers the errors, and its
// exit status is taken last, after standard output has been flushed.
int runKes(int argc, char** argv) {
  if (!prepareProcess()) {
    std::fprintf(stderr, "Cannot open /dev/null for a closed standard stream.\n");
    return 1;
  }
  // Standard output may carry the data: everything else goes to standard
  // error.
  setInterruptMessageDescriptor(STDERR_FILENO);
  const char* programName = kesProgramName(argc > 0 ? argv[0] : nullptr);
  const KesOptions options = parseKesOptions(argc, argv);
  switch (options.outcome) {
    case KesOptions::Outcome::kHelp: printKesHelp(programName); return 0;
    case KesOptions::Outcome::kVersion: printKesVersion(); return 0;
    case KesOptions::Outcome::kUsageError:
      if (!options.error.empty())
        std::fprintf(stderr, "%s: %s\n", programName, options.error.c_str());
      std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
      return 1;
    case KesOptions::Outcome::kRun: break;
  }

  KesReport report(programName, options.quiet, options.verbose);
  if (options.mode == KesOptions::Mode::kList) {
    KesList list(report);
    for (const std::string& file : options.files) list.add(file);
    list.finish();
  } else {
    // hardware_concurrency may return 0 when the number is unknown; max keeps one thread then.
    const unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // One progress line at a time: none while several files are coded.
    const bool progressShown = options.quiet == 0 && isatty(STDERR_FILENO) == 1 &&
                               (threads == 1 || options.files.size() == 1);
    KesFiles files(options, report, progressShown);
    files.processAll(options.files, threads);
  }
  // Buffered output may fail only when it is flushed, on a full disk for example, so this comes
  // before the exit status is read.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report.error("(stdout)", "Write error");
  }
  return report.exitStatus();
}

}  // namespace kestrel::programs
