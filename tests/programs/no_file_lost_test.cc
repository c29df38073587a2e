// No file is ever lost: both programs, both variants, each way a run can
// fail while an old destination is there. Each case checks the status, the
// message and that the old destination keeps its bytes (and that nothing
// else appeared), or, once the output is in place, that a late interrupt
// doesn't undo the finished run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

enum class Fault {
  kNone,                     // a plain run with the case's arguments
  kDiskFull,                 // the destination on a full tmpfs
  kFileSizeLimit,            // ulimit -f below the output's size
  kKilledBeforeRename,       // SIGKILL once the output is written, not yet in place
  kInterruptedBeforeRename,  // SIGTERM at that point
  kInterruptedAfterRename,   // SIGINT just after the output took the name
};

struct LossCase {
  const char* name;
  Fault fault;
  std::vector<std::string> args;
  int exitCode;  // -1: ended by `signal`
  int signal;
  std::string message;  // the last line; empty: not a message of the program's
  bool outputInPlace;   // the run finished: the destination holds the output
};

std::ostream& operator<<(std::ostream& os, const LossCase& c) { return os << c.name; }

const LossCase kCases[] = {
    {"DiskFull",
     Fault::kDiskFull,
     {"in", "disk/kept"},
     1,
     0,
     "Failed to write the output file. disk/kept: No space left on device",
     false},
    {"FileSizeLimit",
     Fault::kFileSizeLimit,
     {"in", "kept"},
     1,
     0,
     "Failed to write the output file. kept: File too large",
     false},
    {"KilledBeforeRename", Fault::kKilledBeforeRename, {"in", "kept"}, -1, SIGKILL, "", false},
    {"InterruptedBeforeRename",
     Fault::kInterruptedBeforeRename,
     {"in", "kept"},
     -1,
     SIGTERM,
     "Interrupted.",
     false},
    {"InterruptedAfterRename", Fault::kInterruptedAfterRename, {"in", "kept"}, 0, 0, "", true},
    {"MissingNamedSourceWithDefaultPresent",
     Fault::kNone,
     {"notes.tx", "kept"},
     1,
     0,
     "Failed to open file. notes.tx: No such file or directory",
     false},
    {"DestinationInMissingFolderWithDefaultPresent",
     Fault::kNone,
     {"in", "nowhere/kept"},
     1,
     0,
     "Failed to create output file. nowhere/kept: No such file or directory",
     false},
    {"StandardOutputAsDestination",
     Fault::kNone,
     {"in", "/dev/stdout"},
     1,
     0,
     "Failed to create output file. /dev/stdout: It is standard output, where the console text "
     "goes",
     false},
    {"StandardOutputThroughItsDescriptor",
     Fault::kNone,
     {"in", "/proc/self/fd/1"},
     1,
     0,
     "Failed to create output file. /proc/self/fd/1: It is standard output, where the console "
     "text goes",
     false},
};

using Param = std::tuple<Variant, Program, LossCase>;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_directory() ? std::string("/") : readWholeFile(entry.path());
  }
  return files;
}

// Whether new files in `folder` can be unnamed: where they can't, a named
// one is what SIGKILL leaves behind.
bool unnamedFilesWork(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// An unprivileged user and mount namespace, where a small tmpfs can be had.
bool namespacesWork(const fs::path& folder) {
  if (!fs::exists("/usr/bin/unshare") || !fs::exists("/bin/sh")) return false;
  const RunResult r = run("/usr/bin/unshare", {"-Urm", "/bin/true"}, folder);
  return r.exitCode == 0;
}

// Fills the 1 MiB tmpfs at disk/ but for 48 KiB, puts the old destination
// there, runs the program, and copies out what the tmpfs held afterwards:
// the old destination's bytes (disk.kept) and the folder's names
// (disk.listing). Exit 125: no tmpfs could be mounted.
constexpr const char* kFullDiskScript = R"(
mount -t tmpfs -o size=1m none "$PWD/disk" || exit 125
cp kept disk/kept || exit 125
head -c 995328 /dev/zero > disk/filler || exit 125
"$@"
status=$?
cp disk/kept disk.kept
ls -A disk > disk.listing
exit $status
)";

class NoFileLostTest : public ProgramTest, public ::testing::WithParamInterface<Param> {
 protected:
  static const Variant& variant() { return std::get<0>(GetParam()); }
  static const Program& program() { return std::get<1>(GetParam()); }
  static const LossCase& lossCase() { return std::get<2>(GetParam()); }

  // Random bytes: an output about as large as the input, whichever way.
  static const std::string& plain() {
    static const std::string data = randomBytes(100000, 7);
    return data;
  }
  static std::string source() { return program().decoder ? compressedOnce(variant()) : plain(); }
  static std::string expectedOutput() {
    return program().decoder ? plain() : compressedOnce(variant());
  }
  static std::string compressedOnce(const Variant& v) {
    static std::map<std::string, std::string> files;
    auto found = files.find(v.name);
    if (found == files.end()) found = files.emplace(v.name, compress(v, plain())).first;
    return found->second;
  }
  std::string binary(bool stopping) const {
    if (stopping) return program().decoder ? variant().stoppingDecoder : variant().stoppingEncoder;
    return program().decoder ? variant().decoder : variant().encoder;
  }
};

TEST_P(NoFileLostTest, OldDestinationSurvives) {
  const LossCase& c = lossCase();
  const std::string old = randomBytes(4000, 9);
  writeFile("in", source());
  writeFile(program().defaultSource, sampleText(3000, 2));
  writeFile(program().defaultDestination, randomBytes(2000, 10));
  writeFile("kept", old);
  if (c.fault == Fault::kDiskFull) {
    if (!namespacesWork(work())) GTEST_SKIP() << "no user and mount namespaces here (unshare -Urm)";
    fs::create_directory(path("disk"));
  }
  const std::map<std::string, std::string> before = snapshot(work());

  RunResult r;
  switch (c.fault) {
    case Fault::kNone: r = runIn(binary(false), c.args); break;
    case Fault::kFileSizeLimit: {
      RunOptions limited;
      limited.fileSizeLimit = 32 << 10;
      r = runIn(binary(false), c.args, limited);
      break;
    }
    case Fault::kDiskFull: {
      std::vector<std::string> args{"-Urm", "/bin/sh", "-c", kFullDiskScript, "sh", binary(false)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      r = runIn("/usr/bin/unshare", args);
      if (r.exitCode == 125) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
      break;
    }
    case Fault::kKilledBeforeRename:
    case Fault::kInterruptedBeforeRename:
    case Fault::kInterruptedAfterRename: {
      RunningProgram running(binary(true), c.args, work());
      ASSERT_TRUE(running.waitForStop(std::chrono::seconds(120)));
      // Written and synced, not in place: nothing to see yet where the new
      // file is unnamed.
      if (unnamedFilesWork(work())) {
        EXPECT_EQ(snapshot(work()), before);
      }
      EXPECT_EQ(readFile("kept"), old);
      if (c.fault == Fault::kKilledBeforeRename) {
        running.sendSignal(SIGKILL);
      } else if (c.fault == Fault::kInterruptedBeforeRename) {
        running.sendSignal(SIGTERM);
        running.resume();
      } else {
        running.resume();
        ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
        EXPECT_EQ(readFile("kept"), expectedOutput());
        running.sendSignal(SIGINT);
        running.resume();
      }
      r = running.finish();
      break;
    }
  }

  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_EQ(r.signal, c.signal);
  if (!c.message.empty()) {
    EXPECT_EQ(lastLine(r.out), c.message) << r.out;
  }
  if (c.exitCode != 0) {
    EXPECT_EQ(r.out.find("You'd just wasted"), std::string::npos) << r.out;
  }
  if (c.exitCode == 1 && c.fault == Fault::kNone) {
    // Refused before any work: the heading, then the message.
    const std::string heading =
        firstLine(r.out) + (program().decoder ? kDecoderUsage : kEncoderHint);
    EXPECT_EQ(r.out, heading + c.message + "\n");
  }

  std::map<std::string, std::string> after = snapshot(work());
  if (c.fault == Fault::kDiskFull) {
    EXPECT_EQ(readFile("disk.kept"), old);
    EXPECT_EQ(readFile("disk.listing"), "filler\nkept\n");
    for (const char* name : {"disk", "disk.kept", "disk.listing"}) after.erase(name);
    after["disk"] = "/";
  }
  if (c.fault == Fault::kKilledBeforeRename && !unnamedFilesWork(work())) {
    // The named new file, which only SIGKILL or a power cut leave behind.
    const std::regex leftover(R"(kept\.kestrel-[a-z0-9]{6})");
    std::erase_if(after,
                  [&](const auto& entry) { return std::regex_match(entry.first, leftover); });
  }
  std::map<std::string, std::string> expected = before;
  if (c.outputInPlace) {
    expected["kept"] = expectedOutput();
    EXPECT_EQ(lastLine(r.out).rfind("You'd just wasted ", 0), 0u) << r.out;
  }
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NoFileLostTest,
                         ::testing::Combine(::testing::ValuesIn(allVariants()),
                                            ::testing::Values(kEncoderProgram, kDecoderProgram),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  (std::get<1>(info.param).decoder ? "Decoder" : "Encoder") + "_" +
                                  std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace kestrel::programs::testing
