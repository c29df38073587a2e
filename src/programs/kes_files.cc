// One FILE of a kes run.
#include "programs/kes_files.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "format/header.h"
#include "programs/destination_file.h"
#include "programs/file_io.h"
#include "programs/kes_levels.h"
#include "programs/kes_progress.h"
#include "programs/platform.h"
#include "programs/variant_codec.h"

namespace kestrel::programs {

namespace {

// Takes each FILE of a run through the same steps, held in a Job: prepare picks the output and
// reads the input, plan settles settings and memory, code compresses or restores in memory, and
// finish writes the result and may remove the source. One FILE or one thread goes through them
// serially. Otherwise a window of Jobs runs code on worker threads, while the calling thread does
// the rest and finishes the Jobs in the order given. A step that fails reports through the Job's
// report, and the later steps are left out.
constexpr const char* kStandardInputName = "(stdin)";
constexpr const char* kStandardOutputName = "(stdout)";
constexpr const char* kOutputExists = "File exists (-f replaces it)";

bool endsWith(const std::string& text, const std::string& end) {
  // The length test comes first, because the subtraction would wrap for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string speedText(std::uint64_t original, double seconds) {
  char text[32];
  // An interval too short for the clock gives no speed instead of a division by zero. Otherwise
  // megabytes are decimal: 2,500,000 bytes in 0.5 s read as "5.00 MB/s".
  if (seconds <= 0) return "-- MB/s";
  std::snprintf(text, sizeof text, "%.2f MB/s", static_cast<double>(original) / seconds / 1e6);
  return text;
}

bool sameContent(const RestoredData& restored, const std::vector<std::uint8_t>& input) {
  // Sizes are compared first, so std::equal never reads past the end of the restored data.
  return restored.size == input.size() &&
         std::equal(input.begin(), input.end(), restored.data.get());
}

// The file read is still the one at its name, unchanged by the reading.
bool unchangedSince(const std::string& name, int fd, const struct stat& before) {
  // Two looks are needed: stat on the name notices another file put there, and fstat on the
  // descriptor notices writes to the file that was read.
  struct stat now {};
  struct stat atName {};
  return fstat(fd, &now) == 0 && stat(name.c_str(), &atName) == 0 &&
         atName.st_dev == before.st_dev && atName.st_ino == before.st_ino &&
         now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace

// An explicit limit of 0 becomes UINT64_MAX, so code that compares against the limit needs no
// special case. runInParallel takes its memory budget from here too.
SettingsRequest KesFiles::settingsRequest() const {
  SettingsRequest request;
  request.level = options_.level;
  request.orderGiven = options_.orderGiven;
  request.memoryGiven = options_.memoryGiven;
  request.given = options_.settings;
  // -M 0: no limit but the format's.
  request.memoryLimit = !options_.memoryLimitGiven  ? defaultMemoryLimit()
                        : options_.memoryLimit == 0 ? UINT64_MAX
                                                    : options_.memoryLimit;
  return request;
}

// The order of the tests sets the precedence: test mode ignores any output choice, standard output
// comes next, then the name given with -o, and last a name made from the source's. False means the
// FILE is skipped and its warning already reported.
bool KesFiles::chooseOutput(const std::string& file, Target& target, std::string& outputName,
                            KesReport& report) const {
  const bool compressing = options_.mode == KesOptions::Mode::kCompress;
  if (options_.mode == KesOptions::Mode::kTest) {
    target = Target::kNone;
    return true;
  }
  if (options_.toStandardOutput || (file == "-" && options_.output.empty()) ||
      options_.output == "-") {
    target = Target::kStandardOutput;
    return true;
  }
  target = Target::kFile;
  if (!options_.output.empty()) {
    outputName = options_.output;
    return true;
  }
  if (compressing) {
    if (endsWith(file, kCompressedSuffix)) {
      report.warning(file,
                     std::string("Already has the ") + kCompressedSuffix + " suffix, skipping");
      return false;
    }
    outputName = file + kCompressedSuffix;
    return true;
  }
  // "dir/.ari" would leave "dir/", a folder.
  const std::size_t stem = file.size() - std::strlen(kCompressedSuffix);
  // For a name shorter than the suffix stem has wrapped, so endsWith must be tested before stem is
  // used. "a.ari" has stem 1 and gives "a"; ".ari" has stem 0 and would leave no name.
  if (!endsWith(file, kCompressedSuffix) || stem == 0 || file[stem - 1] == '/') {
    report.warning(file, std::string("Has no ") + kCompressedSuffix +
                             " suffix, skipping (-c or -o restore it)");
    return false;
  }
  outputName = file.substr(0, stem);
  return true;
}

// One FILE's way through prepare, code and finish.
struct KesFiles::Job {
  // report may refer to the Job's own member, and a worker holds a pointer to the Job, so a Job
  // has to stay where it was built. runInParallel therefore keeps it behind a unique_ptr and moves
  // only the pointer.
  Job(const std::string& name, KesReport& shared, const KesOptions& options, bool ownReport)
      : file(name),
        shown(name == "-" ? kStandardInputName : name),
        fromStandardInput(name == "-"),
        own(shared.programName(), options.quiet, options.verbose),
        report(ownReport ? own : shared) {
    if (ownReport) own.keepLines();
  }

  std::string file;
  std::string shown;
  bool fromStandardInput;
  bool compressing = false;
  KesReport own;  // kept lines, when coded beside others
  KesReport& report;

  Target target = Target::kNone;
  std::string outputName;
  SourceFile source;
  // Borrowed, not owned: prepare replaces it with the descriptor of `source`, which closes it when
  // the Job ends.
  int sourceFd = STDIN_FILENO;
  struct stat sourceInfo {};
  // Null until openDestination. A Job dropped before its commit removes the new file through this
  // object's destructor.
  std::unique_ptr<DestinationFile> destination;
  std::vector<std::uint8_t> input;
  bool removing = false;

  // What plan() found.
  SettingsChoice choice;
  std::uint32_t runMemory = 0;  // MiB the compression runs in; 0: all it chose
  // In bytes, unlike runMemory; runInParallel counts it against the limit while the worker runs.
  std::uint64_t memoryNeeded = 0;

  // What code() made.
  bool codedWell = false;
  bool outgrew = false;  // the run needed more than runMemory: run again whole
  std::vector<std::uint8_t> compressed;
  RestoredData restored;
  // Points into compressed or restored, so neither may change between code and finish.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string summary;
};

KesFiles::~KesFiles() = default;

void KesFiles::processAll(const std::vector<std::string>& files, unsigned threads) {
  if (threads > 1 && files.size() > 1) {
    runInParallel(files, threads);
  } else {
    runSerially(files);
  }
}

void KesFiles::runSerially(const std::vector<std::string>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Once an output is in place, interrupts are held (DestinationFile):
    // one that came meanwhile stops the run here, before new work, and
    // after the last FILE it is dropped, as the run is done.
    if (i > 0) releaseInterrupts();
    Job job(files[i], report_, options_, false);
    // Opening the destination now finds one that can't be written before any coding is done. When
    // prepare fails, its message is out already and the Job's destructors clean up.
    if (!prepare(job, true)) continue;
    plan(job);
    job.runMemory = 0;  // all the memory it chose: nothing runs beside it
    code(job);
    if (job.codedWell) finish(job);
  }
}

void KesFiles::runInParallel(const std::vector<std::string>& files, unsigned threads) {
  // The signals that stop a run reach this thread only: it alone puts
  // outputs in place and holds interrupts after each.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, s);

  // A joinable worker is one still counted in inUse and running. started alone doesn't say that:
  // it is also set for a FILE that failed in prepare and for one coded on this thread.
  struct Slot {
    std::unique_ptr<Job> job;
    std::thread worker;
    bool started = false;
  };
  // A deque keeps references to the remaining slots valid when one is added at the back or removed
  // at the front.
  std::deque<Slot> window;
  const std::uint64_t limit = settingsRequest().memoryLimit;
  std::uint64_t inUse = 0;
  std::size_t running = 0;
  auto start = [&](Slot& slot) {
    slot.started = true;
    sigset_t before;
    // A new thread inherits the mask of the one that creates it, so the signals are blocked around
    // the creation and this thread's own mask is restored right after. Blocking them inside the
    // worker would leave a gap at its start.
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    try {
      slot.worker = std::thread([this, job = slot.job.get()] { code(*job); });
    } catch (const std::system_error&) {
      slot.worker = std::thread();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!slot.worker.joinable()) {
      code(*slot.job);  // no thread to be had: here, then
      return;
    }
    inUse += slot.job->memoryNeeded;
    ++running;
  };
  // Starts waiting jobs in order while the memory allows; one always runs.
  auto startWaiting = [&] {
    for (Slot& slot : window) {
      if (slot.started || !slot.job) continue;
      // Stopping at the first job that doesn't fit keeps a large one from being overtaken again
      // and again. With a limit of 1000 MiB and 700 in use, a job of 400 waits, and so does one of
      // 200 behind it. With nothing running, even a job above the limit starts.
      if (running > 0 && inUse + slot.job->memoryNeeded > limit) break;
      start(slot);
    }
  };

  std::size_t next = 0;
  bool first = true;
  while (next < files.size() || !window.empty()) {
    // The window also counts FILEs that are coded but wait for their turn, so no more than
    // `threads` inputs and results are held at once.
    while (next < files.size() && window.size() < threads) {
      auto job = std::make_unique<Job>(files[next++], report_, options_, true);
      Slot slot;
      // The destination is only checked here, not opened, because a process may have one open at a
      // time; finish opens it.
      if (prepare(*job, false)) {
        plan(*job);
        slot.job = std::move(job);
      } else {
        slot.job = std::move(job);
        slot.job->codedWell = false;
        slot.started = true;  // nothing to code: only its messages wait
      }
      window.push_back(std::move(slot));
      startWaiting();
    }
    Slot& oldest = window.front();
    if (!oldest.started) start(oldest);
    // The join is also what makes the worker's results in the Job readable here. Only a worker
    // that was counted gives its memory back.
    if (oldest.worker.joinable()) {
      oldest.worker.join();
      inUse -= oldest.job->memoryNeeded;
      --running;
    }
    Job& job = *oldest.job;
    if (job.outgrew) {
      // Alone, with the whole of the memory it chose, as one thread runs it:
      // the others started finish first.
      for (Slot& other : window) {
        // Once joined, these slots are no longer joinable, so their own turn at the front doesn't
        // subtract their memory a second time.
        if (other.worker.joinable()) {
          other.worker.join();
          inUse -= other.job->memoryNeeded;
          --running;
        }
      }
      job.outgrew = false;
      job.runMemory = 0;
      code(job);
    }
    // The previous commit may have left interrupts held. Releasing them here lets one that came
    // meanwhile stop the run before another output is put in place; after the last FILE they stay
    // held.
    if (!first) releaseInterrupts();
    first = false;
    if (job.codedWell) finish(job);
    // Follows finish, which adds its own lines to the Job's report, and precedes pop_front, which
    // destroys the Job.
    report_.replay(job.own);
    window.pop_front();
    startWaiting();
  }
}

// The refusals that need no data come before the read, which may be long or wait for a pipe's
// writer. On false the reason has been reported.
bool KesFiles::prepare(Job& job, bool openNow) const {
  KesReport& report = job.report;
  job.compressing = options_.mode == KesOptions::Mode::kCompress;
  const bool compressing = job.compressing;
  if (!chooseOutput(job.file, job.target, job.outputName, report)) return false;

  if (compressing && job.target == Target::kStandardOutput && !options_.force &&
      isatty(STDOUT_FILENO) == 1) {
    report.error("Compressed data cannot be written to a terminal (-f writes it all the same)");
    return false;
  }
  if (!compressing && job.fromStandardInput && isatty(STDIN_FILENO) == 1) {
    report.error("Compressed data cannot be read from a terminal");
    return false;
  }

  if (!job.fromStandardInput) {
    if (!job.source.open(job.file.c_str())) {
      if (job.source.error() == EISDIR) {
        report.warning(job.shown, "Is a directory, skipping");
      } else {
        report.error(job.shown, std::strerror(job.source.error()));
      }
      return false;
    }
    job.sourceFd = job.source.descriptor();
  }
  // Taken before the read, so that finish can tell whether the source changed from here on.
  if (fstat(job.sourceFd, &job.sourceInfo) != 0) {
    report.error(job.shown, reasonFor(FileStatus::kReadFailed, errno));
    return false;
  }

  // A device or pipe has no name to put a suffix on: /dev/null.ari would be
  // a new file in /dev.
  if (job.target == Target::kFile && options_.output.empty() && !S_ISREG(job.sourceInfo.st_mode) &&
      !options_.force) {
    report.warning(job.shown, "Not a regular file, skipping (-c, -o or -f take it)");
    return false;
  }

  if (job.target == Target::kFile) {
    if (openNow) {
      // The parallel path only asks whether the name is taken. A file that appears there later is
      // refused when finish opens the destination or commits to it.
      if (!openDestination(job)) return false;
    } else if (DestinationFile::blocksName(job.outputName.c_str(), destinationOptions())) {
      // What open() would refuse, refused before the work.
      report.error(job.outputName, kOutputExists);
      return false;
    }
  }

  int readError = 0;
  // The readers refuse `limit` bytes or more, hence one above the largest length.
  const std::size_t limit = std::size_t{format::kMaxOriginalLength} + 1;
  FileStatus readStatus;
  if (job.fromStandardInput) {
    readStatus = compressing ? readWhole(STDIN_FILENO, job.input, limit, readError)
                             : readCompressed(STDIN_FILENO, job.input, readError);
  } else {
    readStatus = compressing ? job.source.readAll(job.input, limit)
                             : job.source.readAllCompressed(job.input);
    readError = job.source.error();
  }
  if (readStatus != FileStatus::kOk) {
    report.error(job.shown, reasonFor(readStatus, readError));
    return false;
  }
  // Only a regular file read by name whose data goes to a file can be removed. Set here, it also
  // makes compressInput check its result by restoring it.
  job.removing = options_.removeSource && job.target == Target::kFile && !job.fromStandardInput &&
                 S_ISREG(job.sourceInfo.st_mode);
  return true;
}

bool KesFiles::openDestination(Job& job) const {
  KesReport& report = job.report;
  job.destination = std::make_unique<DestinationFile>(destinationOptions());
  DestinationFile& destination = *job.destination;
  // Has to come before open, which then makes the new file private until commit. A pipe or device
  // has no attributes worth passing on.
  if (S_ISREG(job.sourceInfo.st_mode)) destination.keepAttributesOf(job.sourceInfo);
  if (!destination.open(job.outputName.c_str())) {
    report.error(job.outputName, destination.error() == EEXIST
                                     ? std::string(kOutputExists)
                                     : std::string(std::strerror(destination.error())));
    return false;
  }
  // Possible only after open, which records what is at the destination. Returning false leaves the
  // new file to the Job's destructor.
  if (destination.sameFileAs(job.sourceFd)) {
    report.error(job.shown, "Source and output are the same file");
    return false;
  }
  // prepare looks at standard output only; this catches a terminal named with -o.
  if (job.compressing && !options_.force && destination.isTerminal()) {
    report.error(job.outputName,
                 "Compressed data cannot be written to a terminal (-f writes it all the same)");
    return false;
  }
  return true;
}

DestinationFile::Options KesFiles::destinationOptions() const {
  DestinationFile::Options options;
  options.replaceExisting = options_.force;
  // Nothing planted at a name kes made up receives the data: a device or
  // pipe is written only when named with -o, and a link is replaced, never
  // followed.
  options.writeDevices = !options_.output.empty();
  options.followLinks = false;
  options.keepOldAttributes = false;
  return options;
}

void KesFiles::plan(Job& job) const {
  if (job.compressing) {
    job.choice = chooseSettings(job.input.data(), job.input.size(), settingsRequest());
    // The failed choice stays in the Job for compressInput to report. It takes nothing from the
    // memory budget.
    if (!job.choice.ok) {
      job.memoryNeeded = 0;
      return;
    }
    job.runMemory = expectedMemory(job.choice);
    // The last argument is the compressed size, which isn't known yet, so the input's size stands
    // in for it. The run may still need more than expected; then outgrew is set and it is repeated
    // with runMemory 0.
    job.memoryNeeded = restoreMemoryBytes(job.runMemory, job.input.size(), job.input.size());
    return;
  }
  format::CompressedHeader header;
  // A header that can't be read counts as the input alone, since the restore will refuse it.
  job.memoryNeeded =
      format::readHeader(job.input.data(), job.input.size(), header) == format::Status::kOk
          ? restoreMemoryBytes(header.dictionarySize, header.originalLength, job.input.size())
          : job.input.size();
}

// May run on a worker thread, so its results and messages go into the Job. It can run twice for
// one Job, the second time replacing the result that outgrew its memory.
void KesFiles::code(Job& job) const {
  job.codedWell = job.compressing ? compressInput(job) : restoreInput(job);
}

// Runs on the calling thread only. The source is removed last, so an output that fails to be
// written returns early and leaves it in place.
void KesFiles::finish(Job& job) const {
  KesReport& report = job.report;
  if (job.target == Target::kStandardOutput) {
    if (!writeFully(STDOUT_FILENO, job.data, job.size)) {
      report.error(kStandardOutputName, reasonFor(FileStatus::kWriteFailed, errno));
      return;
    }
  } else if (job.target == Target::kFile) {
    // Null in the parallel path, where the destination is opened only now that this Job's turn has
    // come.
    if (!job.destination && !openDestination(job)) return;
    DestinationFile& destination = *job.destination;
    const FileStatus writeStatus = destination.commit(job.data, job.size);
    if (writeStatus != FileStatus::kOk) {
      // EEXIST: a file appeared at the name while the run went on.
      report.error(job.outputName, destination.error() == EEXIST
                                       ? std::string(kOutputExists)
                                       : reasonFor(writeStatus, destination.error()));
      return;
    }
    // The output is already in place, so this is only a warning and the removal of the source
    // still goes ahead.
    if (destination.attributesError() != 0) {
      report.warning(job.outputName, std::string("Cannot give it the source's mode and times: ") +
                                         std::strerror(destination.attributesError()));
    }
  }
  report.info(job.shown, job.summary);

  if (job.removing) {
    // Data added after the read would be missing from the output, so a source whose size or
    // modification time differs is kept.
    if (!unchangedSince(job.file, job.sourceFd, job.sourceInfo)) {
      report.warning(job.shown, "Changed while it was read, so it is kept");
    } else if (unlink(job.file.c_str()) != 0) {
      report.warning(job.shown, std::string("Cannot remove it: ") + std::strerror(errno));
    }
  }
}

bool KesFiles::compressInput(Job& job) const {
  KesReport& report = job.report;
  const std::vector<std::uint8_t>& input = job.input;
  const auto start = std::chrono::steady_clock::now();
  if (!job.choice.ok) {
    report.error(job.shown, job.choice.error);
    return false;
  }
  // Working on a copy leaves job.choice as plan made it, so a repeated run starts from the same
  // choice.
  SettingsChoice used = job.choice;
  std::int64_t status = 0;
  std::uint32_t retries = 0;
  {
    KesProgress progress(progressShown_, report.programName(), job.shown,
                         KesProgress::Direction::kCompress);
    status = compressChoosing(
        options_.variant, input.data(), input.size(), used, job.compressed,
        [&progress](const kestrel_progress& p) { return progress.onProgress(p); }, retries,
        job.runMemory, &job.outgrew);
  }
  // No message here: this is a request to run again with all the memory, not a failure, so it must
  // be tested before status.
  if (job.outgrew) return false;
  const format::CompressedHeader& settings = used.settings;
  if (status < 0) {
    report.error(job.shown, reasonFor(status));
    return false;
  }
  // Measured before the check below, so the speed in the summary is that of the compression alone.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (job.removing) {
    // The source goes for good: its output must give it back first.
    RestoredData check;
    // Restoring needs memory and time of its own, next to the input and the compressed data. A
    // failure or a difference returns false before job.data is set, so finish isn't called and the
    // source stays.
    if (decompressWith(options_.variant, job.compressed.data(), job.compressed.size(), check) < 0 ||
        !sameContent(check, input)) {
      report.error(job.shown, "The compressed data does not restore the source; nothing written");
      return false;
    }
  }
  job.data = job.compressed.data();
  job.size = job.compressed.size();
  job.summary = withThousands(input.size()) + " -> " + withThousands(job.size) + " bytes (ratio " +
                ratioText(job.size, input.size()) + "), " + variantName(options_.variant) +
                " variant, order " + std::to_string(settings.maxOrder) + ", " +
                std::to_string(settings.dictionarySize) + " MiB model, restore needs " +
                mibText(restoreMemoryBytes(settings.dictionarySize, input.size(), job.size)) +
                ", " + speedText(input.size(), seconds);
  return true;
}

bool KesFiles::restoreInput(Job& job) const {
  KesReport& report = job.report;
  std::vector<std::uint8_t>& input = job.input;
  const auto start = std::chrono::steady_clock::now();
  // The limits are checked before any work; a header that can't be read is
  // left for the restore to refuse with its reason.
  format::CompressedHeader header;
  if (format::readHeader(input.data(), input.size(), header) == format::Status::kOk) {
    const std::uint64_t needs =
        restoreMemoryBytes(header.dictionarySize, header.originalLength, input.size());
    // Only a limit given with -M applies to a restore; the default one used in settingsRequest
    // does not. A need equal to the limit is accepted.
    if (options_.memoryLimitGiven && options_.memoryLimit != 0 && needs > options_.memoryLimit) {
      report.error(job.shown, "Needs " + mibText(needs) +
                                  " of memory to restore, more than the limit of " +
                                  mibText(options_.memoryLimit) + " (-M)");
      return false;
    }
    const std::uint64_t steps = format::restoreSteps(header);
    // A work limit of 0 means none. The step count comes from the header alone, so a costly
    // restore is refused before it starts.
    if (options_.workLimit != 0 && steps > options_.workLimit) {
      report.error(job.shown, "May take " + withThousands(steps) +
                                  " steps to restore, more than the limit of " +
                                  withThousands(options_.workLimit) + " (--work-limit)");
      return false;
    }
  }
  EitherVariantResult result;
  {
    KesProgress progress(progressShown_, report.programName(), job.shown,
                         KesProgress::Direction::kDecompress);
    result =
        decompressEither(options_.variant, input.data(), input.size(), job.restored,
                         [&progress](const kestrel_progress& p) { return progress.onProgress(p); });
  }
  if (result.status < 0) {
    report.error(job.shown, reasonFor(result.status));
    return false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  job.data = job.restored.data.get();
  job.size = job.restored.size;
  job.summary = withThousands(input.size()) + " -> " + withThousands(job.size) + " bytes, " +
                (result.otherVariant ? "written by the " : "read by the ") +
                variantName(result.variant) + " variant, " + speedText(job.size, seconds);
  // The compressed data is done with, while the restored data may be large.
  std::vector<std::uint8_t>().swap(input);
  return true;
}

}  // namespace kestrel::programs
