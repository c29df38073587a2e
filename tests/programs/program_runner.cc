// Program runner: child processes, pipes and test data for the program tests.
#include "programs/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrel::programs::testing {

namespace fs = std::filesystem;

// Starts programs as child processes, captures their output, and supplies the test data and
// temporary folders around them. The RunningProgram constructor forks and prepares the child;
// after that pump moves bytes through the pipes one poll at a time, and waitForOutput, waitForStop
// and finish all work by calling it. They share the open descriptors, the captured text and
// endStatus_, which keeps a wait status that the system hands out only once. finish comes last,
// since it reaps the child and moves the text out. run does both steps in one call, and the
// fixture and the compress and restore helpers are built on it.
const Variant& extendedVariant() {
  static const Variant variant{"extended", KESTREL_ENCODER_EXTENDED, KESTREL_DECODER_EXTENDED,
                               KESTREL_ENCODER_STOPS_EXTENDED, KESTREL_DECODER_STOPS_EXTENDED};
  return variant;
}

const Variant& doubleVariant() {
  static const Variant variant{"double", KESTREL_ENCODER_DOUBLE, KESTREL_DECODER_DOUBLE,
                               KESTREL_ENCODER_STOPS_DOUBLE, KESTREL_DECODER_STOPS_DOUBLE};
  return variant;
}

const char* kesBinary() { return KESTREL_KES; }
const char* unkesBinary() { return KESTREL_UNKES; }
const char* stoppingKesBinary() { return KESTREL_KES_STOPS; }

std::vector<Variant> allVariants() { return {extendedVariant(), doubleVariant()}; }

// GoogleTest puts this into the test's name, so each variant name must be unique and hold only
// letters, digits and underscores.
std::string variantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

// GoogleTest finds this overload by argument type and uses it to show the parameter in failure
// messages.
void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

void PrintTo(const Program& program, std::ostream* os) {
  *os << (program.decoder ? "kestrel_d" : "kestrel");
}

// Throws when a pipe or the fork fails. Trouble in the child, such as a program that can't be
// executed, shows up only later as exit code 127.
RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const fs::path& workingFolder, const RunOptions& options) {
  // Everything the child needs is prepared here: after fork it may only make
  // async-signal-safe calls.
  std::vector<std::string> words{program};
#if defined(KESTREL_TEST_EMULATOR)
  // A cross build's programs run under the emulator that runs the tests
  // (its command, words split at spaces), which can't follow an exec.
  {
    std::vector<std::string> emulator;
    std::istringstream command(KESTREL_TEST_EMULATOR);
    for (std::string word; command >> word;) emulator.push_back(word);
    words.insert(words.begin(), emulator.begin(), emulator.end());
  }
#endif
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings in words, so words must not change from here until the
  // exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string folder = workingFolder.string();
  const std::string standardOutput = options.standardOutput.empty()
                                         ? std::string()
                                         : (workingFolder / options.standardOutput).string();

  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the new program; the dup2 copies don't carry the flag
  // and stay open. A child that kept the write end of its own standard input would never see it
  // end.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  if (options.input) {
    if (pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // A program that stops reading must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // A blocked signal mask and ignored signals survive exec, so the child would inherit them from
    // the test process, including the SIGPIPE setting made just above.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    const int input = options.inputFd >= 0 ? options.inputFd
                      : inPipe[0] >= 0     ? inPipe[0]
                                           : open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The file is opened without O_CREAT, so it must exist already; otherwise the child ends with
    // 127.
    const int output = options.outputFd >= 0 ? options.outputFd
                       : standardOutput.empty()
                           ? outPipe[1]
                           : open(standardOutput.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int error = options.errorFd >= 0 ? options.errorFd : errPipe[1];
    if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0 || dup2(error, STDERR_FILENO) < 0 ||
        chdir(folder.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run or be flushed a second time.
      _exit(127);
    }
    // Has to follow the dup2 calls, which would open these descriptors again. Likewise the ignored
    // signals come after the resets to default above.
    for (const int fd : options.closedDescriptors) close(fd);
    for (const int s : options.ignoredSignals) signal(s, SIG_IGN);
    if (options.addressSpaceLimit != 0) {
      // Soft and hard limit are set together, so an unprivileged program can't raise its limit
      // again.
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With its own copies of the write ends open, the parent would never read an end of file, and
  // finish would wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (options.input) {
    close(inPipe[0]);
    inFd_ = inPipe[1];
    // A blocking write could wait for a child that is itself waiting for its output to be read,
    // and neither would go on.
    fcntl(inFd_, F_SETFL, O_NONBLOCK);
    input_ = *options.input;
    // An empty input still gets a pipe, closed at once, so the child reads end of file straight
    // away.
    if (input_.empty()) {
      close(inFd_);
      inFd_ = -1;
    }
  }
}

// Kills only a child that hasn't been reaped: after finish pid_ is -1, and after an end seen by
// waitForStop endStatus_ is set. The number of a reaped child may already belong to another
// process.
RunningProgram::~RunningProgram() {
  if (pid_ > 0 && endStatus_ < 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (inFd_ >= 0) close(inFd_);
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool RunningProgram::pump(int timeoutMs) {
  pollfd fds[3];
  int count = 0;
  if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
  // Returns before standard input is considered, so once both output pipes are closed, input still
  // unsent is dropped.
  if (count == 0) return false;
  if (inFd_ >= 0) fds[count++] = {inFd_, POLLOUT, 0};
  const int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll");
  for (int i = 0; i < count && ready > 0; ++i) {
    // poll also reports hang-ups and errors that weren't asked for. The read or write below then
    // finds the end and closes the descriptor.
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == inFd_) {
      const ssize_t sent = write(inFd_, input_.data() + inputSent_,
                                 std::min<std::size_t>(input_.size() - inputSent_, 65536));
      if (sent > 0) inputSent_ += static_cast<std::size_t>(sent);
      // A short write just moves inputSent_ on, and a full pipe or an interrupt is tried again in
      // the next round. Other errors, such as a reader that has gone, end the feeding. Closing is
      // what tells the child that its input is over.
      if (inputSent_ == input_.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
        close(inFd_);
        inFd_ = -1;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    const bool isOut = fds[i].fd == outFd_;
    if (got > 0) {
      (isOut ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

// The condition is tested before the time and the pipe, so text already captured counts even after
// the output has ended. pump reads standard error as well, so a child can't get stuck on that pipe
// during the wait.
bool RunningProgram::waitForOutput(const std::function<bool(const std::string&)>& ready,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready(out_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outFd_ < 0) return false;
    pump(static_cast<int>(left.count()));
  }
  return true;
}

void RunningProgram::sendSignal(int signalNumber) const {
  if (pid_ > 0 && endStatus_ < 0) kill(pid_, signalNumber);
}

// A stop doesn't reap the child, but an end does, so that status is saved in endStatus_ for
// finish. The deadline is checked after waitpid, so even a zero timeout looks once.
bool RunningProgram::waitForStop(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && endStatus_ < 0) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (got == pid_ && WIFSTOPPED(status)) return true;
    if (got == pid_) endStatus_ = status;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // pump waits up to 10 ms for output. Once both pipes are closed it returns at once, and the
    // empty poll does the waiting so that the loop doesn't spin.
    if (!pump(10)) poll(nullptr, 0, 10);
  }
  return false;
}

void RunningProgram::resume() const { sendSignal(SIGCONT); }

// Drains the pipes before waiting, since a child with more output than a pipe holds can't exit
// until someone reads it. There is no time limit, and a stopped child keeps its pipes open, so
// call resume first. Call it once only.
RunResult RunningProgram::finish() {
  while (pump(-1)) {
  }
  RunResult result;
  int status = endStatus_;
  if (status < 0) {
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = std::move(out_);
  result.err = std::move(err_);
  return result;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const fs::path& workingFolder, const RunOptions& options) {
  RunningProgram running(program, args, workingFolder, options);
  return running.finish();
}

namespace {

// Numerical Recipes' 32-bit LCG: enough to make repeatable data.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
  std::uint32_t below(std::uint32_t n) {
    // Scales the 32-bit value to 0..n-1 through its high bits, the better ones in such a
    // generator: for n = 26, 0x80000000 gives 13.
    return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32);
  }
};

}  // namespace

// Draws from 400 made-up words of 1 to 9 letters, so words recur and the text compresses. The same
// seed gives the same text, and a shorter size gives a prefix of a longer one.
std::string sampleText(std::size_t size, std::uint32_t seed) {
  Lcg lcg{seed};
  std::vector<std::string> words(400);
  for (std::string& word : words) {
    const std::uint32_t length = 1 + lcg.below(9);
    for (std::uint32_t i = 0; i < length; ++i) word += static_cast<char>('a' + lcg.below(26));
  }
  std::string text;
  // The last word and its separator overshoot by at most 10 characters, so the text never has to
  // grow.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[lcg.below(static_cast<std::uint32_t>(words.size()))];
    text += lcg.below(12) == 0 ? ".\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string randomBytes(std::size_t size, std::uint32_t seed) {
  Lcg lcg{seed};
  std::string bytes(size, '\0');
  // Takes the top byte because the lowest one would repeat after 256 values.
  for (char& c : bytes) c = static_cast<char>(lcg.next() >> 24);
  return bytes;
}

// Word 2 starts at byte 8, and the bytes 0 2 0 0 there give 512. at() throws if the file is too
// short.
std::uint32_t headerWord(const std::string& file, int index) {
  const std::size_t start = 4 * static_cast<std::size_t>(index);
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(file.at(start + i));
  return value;
}

void setHeaderWord(std::string& file, int index, std::uint32_t value) {
  const std::size_t start = 4 * static_cast<std::size_t>(index);
  for (std::size_t i = 0; i < 4; ++i) file.at(start + i) = static_cast<char>(value >> (8 * i));
}

std::string firstLine(const std::string& out) {
  const std::size_t end = out.find('\n');
  return end == std::string::npos ? out : out.substr(0, end + 1);
}

// A carriage return starts a line too, so of several progress lines that overwrite each other only
// the last is returned. Just one final newline is dropped: "a\n\n" gives an empty string.
std::string lastLine(const std::string& out) {
  std::string text = out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.find_last_of("\n\r");
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::vector<ProgressLine> progressLines(const std::string& out) {
  // The minus signs let a count printed as negative be parsed and fail a comparison, rather than
  // drop out of the list.
  static const std::regex kLine(R"(\rInp=(-?\d+) Out=(-?\d+) M(-?\d+) O(-?\d+))");
  std::vector<ProgressLine> lines;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kLine); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    lines.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])});
  }
  return lines;
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

fs::path makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrel-programs-XXXXXX";
  // mkdtemp replaces the X's in the string itself, which then holds the name of the new folder.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

void writeWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("can't write " + path.string());
}

// Runs `program` from `input` to `output` in a folder of its own.
std::string runThroughFolder(const std::string& program, const std::vector<std::string>& options,
                             const std::string& input) {
  const fs::path folder = makeTemporaryFolder();
  writeWholeFile(folder / "from", input);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"from", "to"});
  const RunResult result = run(program, args, folder);
  // A failed run is recorded but doesn't stop here, so the caller gets whatever was written, or an
  // empty string if there is no file.
  EXPECT_EQ(result.exitCode, 0) << program << "\n" << result.out;
  std::string output = readWholeFile(folder / "to");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return output;
}

}  // namespace

std::string compress(const Variant& variant, const std::string& data,
                     const std::vector<std::string>& options) {
  return runThroughFolder(variant.encoder, options, data);
}

std::string kesCompress(const std::string& data, const std::vector<std::string>& options) {
  const fs::path folder = makeTemporaryFolder();
  writeWholeFile(folder / "from", data);
  std::vector<std::string> args = options;
  // kes takes its destination through -o, ahead of the source, so runThroughFolder's fixed
  // argument order doesn't fit.
  args.insert(args.end(), {"-o", "to", "from"});
  const RunResult result = run(kesBinary(), args, folder);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string output = readWholeFile(folder / "to");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return output;
}

std::string restore(const Variant& variant, const std::string& file) {
  return runThroughFolder(variant.decoder, {}, file);
}

void ProgramTest::SetUp() {
  root_ = makeTemporaryFolder();
  // Work sits one level below the folder that is deleted, so files a program puts beside its
  // working folder are removed as well.
  work_ = root_ / "work";
  fs::create_directory(work_);
}

void ProgramTest::TearDown() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void ProgramTest::writeFile(const std::string& name, const std::string& bytes) const {
  writeWholeFile(path(name), bytes);
}

std::string ProgramTest::readFile(const std::string& name) const {
  return readWholeFile(path(name));
}

bool ProgramTest::exists(const std::string& name) const {
  // Looks at the name itself without following links, so a dangling symbolic link exists too.
  return fs::exists(fs::symlink_status(path(name)));
}

std::vector<std::string> ProgramTest::listing() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ProgramTest::runIn(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options) const {
  return run(program, args, work_, options);
}

}  // namespace kestrel::programs::testing
