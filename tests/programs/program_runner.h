// Program runner: starts the real kestrel, kestrel_d and kes binaries as a
// user would, each in a fresh working folder, and captures what they print.
//
// A run is a child process (fork/exec) with its own working folder, standard
// input from /dev/null or a pipe the runner feeds, standard output and
// standard error on two pipes (or descriptors the test gives, such as a
// pseudo-terminal), and optionally an address-space limit (RLIMIT_AS) set in
// the child only.
#ifndef KESTREL_TESTS_PROGRAMS_PROGRAM_RUNNER_H_
#define KESTREL_TESTS_PROGRAMS_PROGRAM_RUNNER_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::programs::testing {

// One arithmetic variant's pair of binaries, and its test builds that stop
// themselves (SIGSTOP) twice while putting the output in place: once it is
// written and synced, and once it has the destination's name.
struct Variant {
  const char* name;
  const char* encoder;
  const char* decoder;
  const char* stoppingEncoder;
  const char* stoppingDecoder;
};
const Variant& extendedVariant();
const Variant& doubleVariant();
std::vector<Variant> allVariants();
std::string variantName(const ::testing::TestParamInfo<Variant>& info);
void PrintTo(const Variant& variant, std::ostream* os);

// kes, its unkes link, and its test build that stops itself as the
// stopping builds above do.
const char* kesBinary();
const char* unkesBinary();
const char* stoppingKesBinary();

// Which of the two programs a test drives, and its default file names.
struct Program {
  bool decoder;
  const char* defaultSource;
  const char* defaultDestination;
};
inline constexpr Program kEncoderProgram{false, "book1", "book1.ari"};
inline constexpr Program kDecoderProgram{true, "book1.ari", "book1.unp"};
void PrintTo(const Program& program, std::ostream* os);

// Sanitized programs, and programs run under an emulator, reserve far more
// address space than any limit a test sets, so address-space limits can't be
// applied to them.
// (GCC says so with __SANITIZE_*__, clang with __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTREL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(KESTREL_TEST_SANITIZED) || defined(KESTREL_TEST_EMULATOR)
inline constexpr bool kAddressSpaceLimitsApply = false;
#else
inline constexpr bool kAddressSpaceLimitsApply = true;
#endif

struct RunOptions {
  std::uint64_t addressSpaceLimit = 0;  // bytes; 0 leaves the limit alone
  std::uint64_t fileSizeLimit = 0;      // bytes (RLIMIT_FSIZE); 0 leaves it alone
  int umask = -1;                       // the child's umask; -1 leaves it alone
  // Standard output appended to this file (relative to the working folder)
  // instead of the pipe; empty for the pipe.
  std::string standardOutput;
  // Bytes fed to standard input through a pipe, which is then closed;
  // unset: standard input is /dev/null.
  std::optional<std::string> input;
  // Descriptors the child gets as its standard streams in place of the
  // above; -1 leaves each as it is. What goes to them is not captured.
  int inputFd = -1;
  int outputFd = -1;
  int errorFd = -1;
  // Standard streams the child starts with closed (0, 1, 2).
  std::vector<int> closedDescriptors;
  // Signals the child starts with ignored, as nohup leaves SIGHUP.
  std::vector<int> ignoredSignals;
};

inline RunOptions addressSpaceLimit(std::uint64_t bytes) {
  RunOptions options;
  options.addressSpaceLimit = bytes;
  return options;
}

struct RunResult {
  int exitCode = -1;  // -1 when a signal ended the program
  int signal = 0;     // the signal that ended it, else 0
  std::string out;
  std::string err;
};

// A program under way. The destructor kills and reaps a child still running.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& workingFolder, const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output until ready(everything read so far) holds.
  // Returns false when the output ends or the timeout passes first.
  bool waitForOutput(const std::function<bool(const std::string&)>& ready,
                     std::chrono::milliseconds timeout);
  void sendSignal(int signalNumber) const;
  // Waits until the program stops itself (SIGSTOP), reading its output
  // meanwhile. False when it ends or the timeout passes first.
  bool waitForStop(std::chrono::milliseconds timeout);
  // Lets a stopped program go on (SIGCONT).
  void resume() const;
  // Reads both streams to their end and reaps the child.
  RunResult finish();

 private:
  // One poll over the open pipes, reading what is there. False once both
  // pipes are closed.
  bool pump(int timeoutMs);

  pid_t pid_ = -1;
  int endStatus_ = -1;  // the wait status, once the child ended while waited for a stop
  int inFd_ = -1;       // the pipe to standard input, while there is input left
  std::string input_;
  std::size_t inputSent_ = 0;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::filesystem::path& workingFolder, const RunOptions& options = {});

// Deterministic test data: word-like text that the model learns, and bytes
// that it can't.
std::string sampleText(std::size_t size, std::uint32_t seed = 1);
std::string randomBytes(std::size_t size, std::uint32_t seed = 1);

// The little-endian header words of a compressed file (0: originalLength,
// 1: maxOrder, 2: dictionarySize).
std::uint32_t headerWord(const std::string& file, int index);
void setHeaderWord(std::string& file, int index, std::uint32_t value);

// What the consoles print, fixed by the programs' command-line contract.
inline constexpr const char* kBannerStart = "Harrier Demo v2.02(3c+sse), Encoder ";
inline constexpr const char* kEncoderHint = "Use /? to get some help.\n";
inline constexpr const char* kEncoderUsage =
    "Usage: kestrel [options] [<source>] [<destination>]\n\n"
    "/?, /h - This text\n"
    "/o#    - Model order+1 selection (0..65536)\n"
    "/m#    - Dictionary size in megabytes (0..4095)\n"
    "Source by default equals to book1, dest to book1.ari :)\n";
inline constexpr const char* kDecoderUsage = "Usage: kestrel_d [<source>] [<destination>]\n";

// The first line of the output, newline included.
std::string firstLine(const std::string& out);
// The last line of the output, without its newline.
std::string lastLine(const std::string& out);

struct ProgressLine {
  std::int64_t inp;
  std::int64_t out;
  std::int64_t memory;
  std::int64_t order;
};
// Every "\rInp=# Out=# M# O#" in the output, in order.
std::vector<ProgressLine> progressLines(const std::string& out);

// Each test runs its programs in a working folder of its own.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& work() const { return work_; }
  std::filesystem::path path(const std::string& name) const { return work_ / name; }
  void writeFile(const std::string& name, const std::string& bytes) const;
  std::string readFile(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names in the working folder, sorted, sub-folders not entered.
  std::vector<std::string> listing() const;

  RunResult runIn(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options = {}) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
};

// The file the encoder makes of `data`, and what the decoder restores from
// `file`, each run in a folder of its own.
std::string compress(const Variant& variant, const std::string& data,
                     const std::vector<std::string>& options = {});
std::string restore(const Variant& variant, const std::string& file);
// The file kes (extended) makes of `data` with `options`.
std::string kesCompress(const std::string& data, const std::vector<std::string>& options = {});

// Reads a whole file; empty when it can't be read.
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace kestrel::programs::testing

#endif  // KESTREL_TESTS_PROGRAMS_PROGRAM_RUNNER_H_
