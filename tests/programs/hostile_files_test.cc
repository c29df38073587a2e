// What others can plant where the programs write, and odd process states:
// names that are FIFOs, devices and symbolic links (kes, beside what xz
// does with the same names), sources that are FIFOs or never end, closed
// standard streams, and interrupts inherited as ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr const char* kOld = "old content, kept";

bool root() { return geteuid() == 0; }

// What is planted at the output's name. Links lead into side/, which the
// runs never name.
enum class Planted {
  kFifo,
  kDevice,
  kLinkToFifo,
  kLinkToDevice,
  kDanglingLink,
  kLinkToOwnFile,
  kLinkToOthersFile,
  kOthersLinkInStickyFolder,  // the run in a sticky, world-writable folder
};

struct HostileCase {
  const char* name;
  Planted planted;
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

const HostileCase kPlanted[] = {
    {"Fifo", Planted::kFifo},
    {"Device", Planted::kDevice},
    {"LinkToFifo", Planted::kLinkToFifo},
    {"LinkToDevice", Planted::kLinkToDevice},
    {"DanglingLink", Planted::kDanglingLink},
    {"LinkToOwnFile", Planted::kLinkToOwnFile},
    {"LinkToOthersFile", Planted::kLinkToOthersFile},
    {"OthersLinkInStickyFolder", Planted::kOthersLinkInStickyFolder},
};

// One run over a planted name: kes or xz, compressing or restoring, with -f
// or without. Both programs must refuse without -f and put a regular file
// in the name's place with it, leaving whatever the name led to alone.
struct Mode {
  bool restore;
  bool force;
};
const Mode kModes[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string modeName(const Mode& mode) {
  return std::string(mode.restore ? "-d" : "") + (mode.force ? " -f" : "");
}

class HostileNameTest : public ProgramTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    const Planted planted = GetParam().planted;
    if (!root() &&
        (planted == Planted::kDevice || planted == Planted::kLinkToDevice ||
         planted == Planted::kLinkToOthersFile || planted == Planted::kOthersLinkInStickyFolder)) {
      GTEST_SKIP() << "needs root, to make a device node or another user's file";
    }
  }

  // Sets up case folder `run` for one program and mode; returns the name
  // the program will write (relative to the case folder) and opens a reader
  // on any FIFO, so that a wrong write into it can't block and shows.
  struct Setup {
    fs::path folder;     // where the program runs
    std::string output;  // the planted name, in folder
    std::string source;  // the argument
    int fifoReader = -1;
  };

  Setup plant(const std::string& run, const std::string& suffix, bool restore,
              const std::string& content) {
    Setup s;
    const fs::path base = path(run);
    fs::create_directory(base);
    const fs::path side = base / "side";
    fs::create_directory(side);
    s.folder = base;
    const Planted planted = GetParam().planted;
    if (planted == Planted::kOthersLinkInStickyFolder) {
      s.folder = base / "sticky";
      fs::create_directory(s.folder);
      chmod(s.folder.c_str(), 01777);
    }
    s.output = restore ? "text" : "text" + suffix;
    s.source = restore ? "text" + suffix : "text";
    writeWhole(s.folder / s.source, content);
    const fs::path at = s.folder / s.output;
    switch (planted) {
      case Planted::kFifo:
        mkfifo(at.c_str(), 0666);
        s.fifoReader = open(at.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case Planted::kDevice: mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)); break;
      case Planted::kLinkToFifo:
        mkfifo((side / "fifo").c_str(), 0666);
        s.fifoReader = open((side / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
        fs::create_symlink(side / "fifo", at);
        break;
      case Planted::kLinkToDevice:
        mknod((side / "null").c_str(), S_IFCHR | 0666, makedev(1, 3));
        fs::create_symlink(side / "null", at);
        break;
      case Planted::kDanglingLink: fs::create_symlink(side / "missing", at); break;
      case Planted::kLinkToOwnFile:
        writeWhole(side / "file", kOld);
        fs::create_symlink(side / "file", at);
        break;
      case Planted::kLinkToOthersFile:
      case Planted::kOthersLinkInStickyFolder:
        writeWhole(side / "file", kOld);
        chown((side / "file").c_str(), kOtherUser, kOtherUser);
        fs::create_symlink(side / "file", at);
        if (planted == Planted::kOthersLinkInStickyFolder) {
          lchown(at.c_str(), kOtherUser, kOtherUser);
        }
        break;
    }
    return s;
  }

  static void writeWhole(const fs::path& file, const std::string& bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  // What the name led to is as planted; the name is the planted thing
  // (refused) or a regular file with `expected` (replaced); nothing else
  // appeared.
  void expectOutcome(const Setup& s, bool replaced, const std::string& expected,
                     const std::string& who) {
    const fs::path at = s.folder / s.output;
    struct stat info {};
    ASSERT_EQ(lstat(at.c_str(), &info), 0) << who << ": the name is gone";
    if (replaced) {
      EXPECT_TRUE(S_ISREG(info.st_mode)) << who << ": the name is not a regular file";
      EXPECT_EQ(readWholeFile(at), expected) << who;
    } else {
      EXPECT_FALSE(S_ISREG(info.st_mode)) << who << ": the planted name was replaced";
    }
    const fs::path sideFolder = path(runName_) / "side";
    struct stat target {};
    switch (GetParam().planted) {
      case Planted::kLinkToFifo:
        EXPECT_EQ(lstat((sideFolder / "fifo").c_str(), &target), 0);
        EXPECT_TRUE(S_ISFIFO(target.st_mode)) << who;
        break;
      case Planted::kLinkToDevice:
        EXPECT_EQ(lstat((sideFolder / "null").c_str(), &target), 0);
        EXPECT_TRUE(S_ISCHR(target.st_mode)) << who;
        break;
      case Planted::kDanglingLink:
        EXPECT_FALSE(fs::exists(fs::symlink_status(sideFolder / "missing"))) << who;
        break;
      case Planted::kLinkToOwnFile:
      case Planted::kLinkToOthersFile:
      case Planted::kOthersLinkInStickyFolder:
        EXPECT_EQ(readWholeFile(sideFolder / "file"), kOld) << who << ": the link's target changed";
        EXPECT_EQ(lstat((sideFolder / "file").c_str(), &target), 0);
        if (GetParam().planted != Planted::kLinkToOwnFile) {
          EXPECT_EQ(target.st_uid, kOtherUser) << who;
        }
        break;
      default: break;
    }
    if (s.fifoReader >= 0) {
      char byte = 0;
      EXPECT_LE(read(s.fifoReader, &byte, 1), 0) << who << ": data went into the FIFO";
      close(s.fifoReader);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted{s.output, s.source};
    if (s.folder == path(runName_)) wanted.push_back("side");
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted) << who;
  }

  std::string runName_;
};

TEST_P(HostileNameTest, KesNeverWritesThroughThePlantedName) {
  const std::string plain = sampleText(3000, 7);
  const std::string packed = kesCompress(plain);
  for (const Mode& mode : kModes) {
    runName_ = "kes" + std::to_string(mode.restore) + std::to_string(mode.force);
    const Setup s = plant(runName_, ".ari", mode.restore, mode.restore ? packed : plain);
    std::vector<std::string> args;
    if (mode.restore) args.push_back("-d");
    if (mode.force) args.push_back("-f");
    args.push_back(s.source);
    const RunResult r = run(kesBinary(), args, s.folder);
    const std::string who = "kes " + modeName(mode);
    if (mode.force) {
      EXPECT_EQ(r.exitCode, 0) << who << ": " << r.err;
      EXPECT_EQ(r.err, "") << who;
    } else {
      EXPECT_EQ(r.exitCode, 1) << who;
      EXPECT_EQ(r.err, "kes: " + s.output + ": File exists (-f replaces it)\n") << who;
    }
    expectOutcome(s, mode.force, mode.restore ? plain : packed, who);
  }
}

// The expected column above is what xz does with the same names.
TEST_P(HostileNameTest, XzDoesTheSame) {
#if defined(KESTREL_TEST_EMULATOR)
  GTEST_SKIP() << "the emulator runs this build's programs, not the host's xz";
#endif
  const char* xz = "/usr/bin/xz";
  if (access(xz, X_OK) != 0) GTEST_SKIP() << "no xz here to compare with";
  const std::string plain = sampleText(3000, 7);
  std::string packed;
  {
    runName_ = "xzpack";
    fs::create_directory(path(runName_));
    writeWhole(path(runName_) / "text", plain);
    ASSERT_EQ(run(xz, {"-k", "text"}, path(runName_)).exitCode, 0);
    packed = readWholeFile(path(runName_) / "text.xz");
  }
  for (const Mode& mode : kModes) {
    runName_ = "xz" + std::to_string(mode.restore) + std::to_string(mode.force);
    const Setup s = plant(runName_, ".xz", mode.restore, mode.restore ? packed : plain);
    std::vector<std::string> args{"-k"};
    if (mode.restore) args.push_back("-d");
    if (mode.force) args.push_back("-f");
    args.push_back(s.source);
    const RunResult r = run(xz, args, s.folder);
    const std::string who = "xz " + modeName(mode);
    EXPECT_EQ(r.exitCode == 0, mode.force) << who << ": " << r.err;
    expectOutcome(s, mode.force, mode.restore ? plain : packed, who);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNameTest, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

class HostileRunTest : public ProgramTest {};

// Named with -o, a device or FIFO is written: the user chose it.
TEST_F(HostileRunTest, KesWritesADeviceOrFifoNamedWithO) {
  writeFile("text", sampleText(2000, 2));
  mkfifo(path("fifo").c_str(), 0666);
  const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const RunResult r = runIn(kesBinary(), {"-o", "fifo", "text"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string got(65536, '\0');
  const ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, kesCompress(sampleText(2000, 2)));
  EXPECT_EQ(runIn(kesBinary(), {"-o", "/dev/null", "text"}).exitCode, 0);
}

// A link named with -o is no device: refused without -f, and with it the
// link itself is replaced, never the file it leads to.
TEST_F(HostileRunTest, KesReplacesALinkNamedWithOAndNotItsTarget) {
  const std::string plain = sampleText(2000, 4);
  writeFile("text", plain);
  writeFile("target", kOld);
  fs::create_symlink("target", path("link"));
  const RunResult refused = runIn(kesBinary(), {"-o", "link", "text"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "kes: link: File exists (-f replaces it)\n");
  const RunResult forced = runIn(kesBinary(), {"-f", "-o", "link", "text"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_EQ(readFile("link"), kesCompress(plain));
  EXPECT_EQ(readFile("target"), kOld);
}

// Under root the output takes the source's owner only where that owner
// could have made it: in a folder of root's it stays root's.
TEST_F(HostileRunTest, RootGivesTheSourcesOwnerOnlyWhereTheOwnerCouldWrite) {
  if (!root()) GTEST_SKIP() << "needs root";
  for (const bool sticky : {false, true}) {
    const fs::path folder = path(sticky ? "sticky" : "roots");
    fs::create_directory(folder);
    chmod(folder.c_str(), sticky ? 01777 : 0755);
    const fs::path source = folder / "text";
    {
      const int fd = open(source.c_str(), O_WRONLY | O_CREAT, 0640);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "some text\n", 10), 10);
      close(fd);
    }
    ASSERT_EQ(chown(source.c_str(), kOtherUser, kOtherUser), 0);
    const RunResult r = run(kesBinary(), {"text"}, folder);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat((folder / "text.ari").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, sticky ? kOtherUser : 0u) << (sticky ? "sticky" : "root's folder");
    EXPECT_EQ(info.st_gid, sticky ? kOtherUser : 0u);
    // Without the group, the group gets no more than others.
    EXPECT_EQ(info.st_mode & 0777, sticky ? 0640u : 0600u);
  }
}

// A FIFO at the source's name is skipped at once, with no writer waited
// for; where FIFOs are taken (-c, and the fixed programs), they are read.
TEST_F(HostileRunTest, FifoSourceIsSkippedWithoutWaiting) {
  mkfifo(path("fifo").c_str(), 0666);
  mkfifo(path("fifo.ari").c_str(), 0666);
  const RunResult compress = runIn(kesBinary(), {"fifo"});
  EXPECT_EQ(compress.exitCode, 2);
  EXPECT_EQ(compress.err, "kes: fifo: Not a regular file, skipping (-c, -o or -f take it)\n");
  const RunResult restore = runIn(kesBinary(), {"-d", "fifo.ari"});
  EXPECT_EQ(restore.exitCode, 2);
  EXPECT_EQ(restore.err, "kes: fifo.ari: Not a regular file, skipping (-c, -o or -f take it)\n");
}

TEST_F(HostileRunTest, FifoSourceIsReadWhereItIsTaken) {
  const std::string plain = sampleText(5000, 3);
  mkfifo(path("fifo").c_str(), 0666);
  struct Run {
    const char* program;
    std::vector<std::string> args;
  };
  const Run runs[] = {{kesBinary(), {"-c", "fifo"}}, {extendedVariant().encoder, {"fifo", "out"}}};
  for (const Run& r : runs) {
    // The writer comes after the program has opened the FIFO and waits.
    RunningProgram running(r.program, r.args, work());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int writer = open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    close(writer);
    const RunResult result = running.finish();
    EXPECT_EQ(result.exitCode, 0) << r.program << ": " << result.err;
  }
  EXPECT_EQ(restore(extendedVariant(), readFile("out")), plain);
}

// A restore reads no further than the longest file its header allows: a
// source that never ends is refused at once, not read until memory runs out.
TEST_F(HostileRunTest, EndlessSourceIsRefusedAtOnce) {
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  const char* kTrailing = "Compressed file is damaged: bytes follow the end of its data";
  struct Run {
    const char* program;
    std::vector<std::string> args;
    bool fromStandardInput;
    std::string expected;
  };
  const Run runs[] = {
      {kesBinary(), {"-t"}, true, std::string("kes: (stdin): ") + kTrailing + "\n"},
      {kesBinary(), {"-dc"}, true, std::string("kes: (stdin): ") + kTrailing + "\n"},
      {kesBinary(), {"-l", "/dev/zero"}, false, std::string("kes: /dev/zero: ") + kTrailing + "\n"},
      {extendedVariant().decoder, {"/dev/zero", "out"}, false, std::string(kTrailing) + ".\n"},
  };
  for (const Run& r : runs) {
    RunOptions options;
    if (r.fromStandardInput) options.inputFd = zero;
    // A gigabyte read would not fit.
    if (kAddressSpaceLimitsApply) options.addressSpaceLimit = std::uint64_t{256} << 20;
    const RunResult result = runIn(r.program, r.args, options);
    EXPECT_EQ(result.exitCode, 1) << r.program;
    const std::string said = r.program == kesBinary() ? result.err : lastLine(result.out) + "\n";
    EXPECT_EQ(said, r.expected) << r.program;
  }
  close(zero);
  EXPECT_FALSE(exists("out"));

  // A header that allows 18,020 bytes, and a megabyte behind it.
  std::string endless(12, '\0');
  setHeaderWord(endless, 0, 1000);
  setHeaderWord(endless, 1, 2);
  endless += randomBytes(1 << 20, 8);
  RunOptions piped;
  piped.input = endless;
  const RunResult result = runIn(kesBinary(), {"-t"}, piped);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, std::string("kes: (stdin): ") + kTrailing + "\n");
}

// Started with standard streams closed, a program must not open its files
// as them: the files come out exactly as with the streams open.
TEST_F(HostileRunTest, ClosedStandardStreamsNeverReceiveAFile) {
  const std::string plain = sampleText(4000, 5);
  writeFile("text", plain);
  for (const Variant& variant : allVariants()) {
    const std::vector<std::vector<int>> closings{{1}, {0, 1}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
      RunOptions options;
      options.closedDescriptors = closed;
      const std::string tag =
          std::string(variant.name) + " closed " + std::to_string(closed.size());
      EXPECT_EQ(runIn(variant.encoder, {"text", "text.k"}, options).exitCode, 0) << tag;
      EXPECT_EQ(readFile("text.k"), compress(variant, plain)) << tag;
      EXPECT_EQ(runIn(variant.decoder, {"text.k", "text.u"}, options).exitCode, 0) << tag;
      EXPECT_EQ(readFile("text.u"), plain) << tag;
      fs::remove(path("text.k"));
      fs::remove(path("text.u"));
    }
  }
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{1}, {0, 1, 2}}) {
    RunOptions options;
    options.closedDescriptors = closed;
    EXPECT_EQ(runIn(kesBinary(), {"-k", "text"}, options).exitCode, 0);
    EXPECT_EQ(readFile("text.ari"), kesCompress(plain));
    EXPECT_EQ(runIn(kesBinary(), {"-d", "-o", "back", "text.ari"}, options).exitCode, 0);
    EXPECT_EQ(readFile("back"), plain);
    fs::remove(path("text.ari"));
    fs::remove(path("back"));
  }
  // Data meant for a closed stream is an error, not lost in silence.
  RunOptions closedOutput;
  closedOutput.closedDescriptors = {1};
  const RunResult toClosed = runIn(kesBinary(), {"-c", "text"}, closedOutput);
  EXPECT_EQ(toClosed.exitCode, 1);
  EXPECT_EQ(toClosed.err, "kes: (stdout): Write error: Bad file descriptor\n");
  RunOptions closedInput;
  closedInput.closedDescriptors = {0};
  const RunResult fromClosed = runIn(kesBinary(), {"-c"}, closedInput);
  EXPECT_EQ(fromClosed.exitCode, 1);
  EXPECT_EQ(fromClosed.err, "kes: (stdin): Read error: Bad file descriptor\n");
}

// An interrupt ignored when the program starts (nohup) stays ignored: the
// run is not ended by it and puts its output in place.
TEST_F(HostileRunTest, InheritedIgnoredInterruptsStayIgnored) {
  const std::string plain = sampleText(4000, 6);
  writeFile("text", plain);
  struct Run {
    const char* program;
    std::vector<std::string> args;
    const char* output;
  };
  const Run runs[] = {
      {stoppingKesBinary(), {"-f", "text"}, "text.ari"},
      {stoppingKesBinary(), {"-f", "--rm", "-o", "text.rm", "text.copy"}, "text.rm"},
      {extendedVariant().stoppingEncoder, {"text", "text.k"}, "text.k"},
  };
  for (const int ignored : {SIGHUP, SIGINT}) {
    for (const Run& r : runs) {
      writeFile("text.copy", plain);
      RunOptions options;
      options.ignoredSignals = {ignored};
      RunningProgram running(r.program, r.args, work(), options);
      ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60))) << r.output;
      running.sendSignal(ignored);
      running.resume();
      ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60))) << r.output;
      running.resume();
      const RunResult result = running.finish();
      EXPECT_EQ(result.signal, 0) << r.output << " ended by signal " << result.signal;
      EXPECT_EQ(result.exitCode, 0) << r.output;
      EXPECT_TRUE(exists(r.output)) << r.output;
      fs::remove(path(r.output));
    }
  }
}

}  // namespace
}  // namespace kestrel::programs::testing
