// kes with a terminal, a pseudo-terminal the test opens: compressed data is
// neither written to one (unless forced) nor read from one, and the
// progress line appears on a terminal only, and is gone at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

// A pseudo-terminal in raw mode, so that bytes pass as they are.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("posix_openpt");
    name_ = ptsname(master_);
    terminal_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0) throw std::runtime_error("open " + name_);
    termios mode{};
    tcgetattr(terminal_, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal_, TCSANOW, &mode);
  }
  ~PseudoTerminal() {
    close(terminal_);
    close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's side, for a program's standard streams.
  int terminal() const { return terminal_; }
  const std::string& name() const { return name_; }

  // What the programs wrote to the terminal so far.
  std::string written() const {
    std::string text;
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string name_;
};

// Small enough for the terminal's buffer: nothing reads it while a program
// runs.
const std::string& plain() {
  static const std::string text = sampleText(2000, 6);
  return text;
}
const std::string& packed() {
  static const std::string file = kesCompress(plain());
  return file;
}

enum class Stream { kOutput, kInput };

// What reaches the terminal.
enum class Shown { kNothing, kPacked, kPlain };

struct TerminalCase {
  const char* name;
  Stream terminalAs;
  std::vector<std::string> args;
  int exitCode;
  const char* err;
  Shown shown;
};

std::ostream& operator<<(std::ostream& os, const TerminalCase& c) { return os << c.name; }

constexpr const char* kNotToATerminal =
    "kes: Compressed data cannot be written to a terminal (-f writes it all the same)\n";
constexpr const char* kNotFromATerminal = "kes: Compressed data cannot be read from a terminal\n";

const TerminalCase kTerminalCases[] = {
    {"CompressedDataRefused", Stream::kOutput, {"-c", "text"}, 1, kNotToATerminal, Shown::kNothing},
    {"PipeCompressedRefused", Stream::kOutput, {"-"}, 1, kNotToATerminal, Shown::kNothing},
    {"CompressedDataForced", Stream::kOutput, {"-cf", "text"}, 0, "", Shown::kPacked},
    {"RestoredDataShown", Stream::kOutput, {"-dc", "text.ari"}, 0, "", Shown::kPlain},
    {"TestShowsNothing", Stream::kOutput, {"-t", "text.ari"}, 0, "", Shown::kNothing},
    {"RestoreFromATerminalRefused", Stream::kInput, {"-d"}, 1, kNotFromATerminal, Shown::kNothing},
    {"TestFromATerminalRefused", Stream::kInput, {"-t"}, 1, kNotFromATerminal, Shown::kNothing},
    {"ListFromATerminalRefused", Stream::kInput, {"-l"}, 1, kNotFromATerminal, Shown::kNothing},
};

class KesTerminalTest : public ProgramTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(KesTerminalTest, HasItsOutcome) {
  const TerminalCase& c = GetParam();
  writeFile("text", plain());
  writeFile("text.ari", packed());
  PseudoTerminal terminal;
  RunOptions options;
  (c.terminalAs == Stream::kOutput ? options.outputFd : options.inputFd) = terminal.terminal();
  const RunResult r = runIn(kesBinary(), c.args, options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.err, c.err);
  const std::string shown = terminal.written();
  const std::string expected = c.shown == Shown::kPacked  ? packed()
                               : c.shown == Shown::kPlain ? plain()
                                                          : std::string();
  EXPECT_TRUE(shown == expected) << shown.size() << " bytes reached the terminal";
  EXPECT_EQ(listing(), (std::vector<std::string>{"text", "text.ari"}));
}

INSTANTIATE_TEST_SUITE_P(Table, KesTerminalTest, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

class KesTerminalOutputTest : public ProgramTest {};

TEST_F(KesTerminalOutputTest, NamedTerminalRefusedForCompressedData) {
  writeFile("text", plain());
  PseudoTerminal terminal;
  const RunResult r = runIn(kesBinary(), {"-o", terminal.name(), "text"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kes: " + terminal.name() +
                       ": Compressed data cannot be written to a terminal (-f writes it all the "
                       "same)\n");
  EXPECT_EQ(terminal.written(), "");
  EXPECT_EQ(listing(), std::vector<std::string>{"text"});
}

// The progress line on standard error: each one overwrites the last, and
// the last is blanked out when the file is done.
struct ProgressCase {
  const char* name;
  std::vector<std::string> args;
  std::string shape;  // regex over what reaches the terminal
};

std::ostream& operator<<(std::ostream& os, const ProgressCase& c) { return os << c.name; }

// Progress lines of `file` (a regex), then the blanks that remove the last.
std::string progressShape(const std::string& file) {
  return "(\rkes: " + file +
         ": +[0-9]{1,3}%  (--|[0-9]+\\.[0-9]{2}) MB/s  ratio (--|[0-9]\\.[0-9]{3})  "
         "(--:--|[0-9]+:[0-9]{2}) left *)+\r +\r";
}

const ProgressCase kProgressCases[] = {
    {"Compress", {"-f", "text"}, progressShape("text")},
    {"Restore", {"-d", "-f", "text.ari"}, progressShape("text\\.ari")},
    {"Test", {"-t", "text.ari"}, progressShape("text\\.ari")},
    {"Pipe", {"-c", "-"}, progressShape("\\(stdin\\)")},
    // The line is gone before the file's own line.
    {"Verbose", {"-v", "-f", "text"}, progressShape("text") + "kes: text: 2,000 -> [^\n]*\n"},
    {"Quiet", {"-q", "-f", "text"}, ""},
};

class KesProgressTest : public ProgramTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(KesProgressTest, OnlyOnATerminal) {
  const ProgressCase& c = GetParam();
  writeFile("text", plain());
  writeFile("text.ari", packed());
  PseudoTerminal terminal;
  RunOptions options;
  options.errorFd = terminal.terminal();
  options.input = plain();
  const RunResult r = runIn(kesBinary(), c.args, options);
  EXPECT_EQ(r.exitCode, 0);
  const std::string shown = terminal.written();
  EXPECT_TRUE(std::regex_match(shown, std::regex(c.shape))) << shown;

  // The same run with standard error into a log: nothing of it there.
  writeFile("log", "");
  const int log = open(path("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(log, 0);
  options.errorFd = log;
  const RunResult logged = runIn(kesBinary(), c.args, options);
  close(log);
  EXPECT_EQ(logged.exitCode, 0);
  const std::string text = readFile("log");
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, KesProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::programs::testing
