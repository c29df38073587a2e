// How both programs treat their files: the same file named twice, a
// destination replaced whole, keeping its mode, standard output as
// destination, sources and destinations that are not regular files, inputs
// of 2 GiB or more, and failed reads and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

const Program kPrograms[] = {kEncoderProgram, kDecoderProgram};

const auto programName = [](const ::testing::TestParamInfo<Program>& info) {
  return std::string(info.param.decoder ? "Decoder" : "Encoder");
};

// Both programs, extended variant: the source each reads and the output it
// makes of it.
class FileSafetyTest : public ProgramTest, public ::testing::WithParamInterface<Program> {
 protected:
  static const std::string& binary() {
    static const std::string encoder = extendedVariant().encoder;
    static const std::string decoder = extendedVariant().decoder;
    return GetParam().decoder ? decoder : encoder;
  }
  static std::string sourceOf(const std::string& plain) {
    return GetParam().decoder ? compress(extendedVariant(), plain) : plain;
  }
  static std::string outputOf(const std::string& plain) {
    return GetParam().decoder ? plain : compress(extendedVariant(), plain);
  }
  // The lines every run prints before it looks at its files.
  static std::string heading(const RunResult& r) {
    return firstLine(r.out) + (GetParam().decoder ? kDecoderUsage : kEncoderHint);
  }
};

using ProgramSameFileTest = FileSafetyTest;
using ProgramDestinationTest = FileSafetyTest;
using ProgramReadFailureTest = FileSafetyTest;
using ProgramSourceTest = FileSafetyTest;

ino_t inodeOf(const fs::path& p) {
  struct stat info {};
  return stat(p.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_P(ProgramSameFileTest, IsRefusedAndTheSourceKept) {
  const std::string content = sourceOf(sampleText(4000));
  const std::string fallback = sourceOf(sampleText(3000, 2));
  const std::string absolute = path("in").string();
  struct Case {
    std::vector<std::string> args;
    bool defaultDestinationLinksToIn;
  };
  const Case cases[] = {
      {{"in", "in"}, false},
      {{"in", "./in"}, false},
      {{"in", "folder/../in"}, false},
      {{absolute, "in"}, false},
      {{"in", "symbolic"}, false},
      {{"symbolic", "in"}, false},
      {{"in", "hard"}, false},
      {{"hard", "symbolic"}, false},
      // The same file reached through the default destination's name.
      {{"in"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "(default)"));
    for (const fs::directory_entry& entry : fs::directory_iterator(work()))
      fs::remove_all(entry.path());
    writeFile("in", content);
    writeFile(GetParam().defaultSource, fallback);
    fs::create_directory(path("folder"));
    fs::create_symlink("in", path("symbolic"));
    fs::create_hard_link(path("in"), path("hard"));
    if (c.defaultDestinationLinksToIn)
      fs::create_symlink("in", path(GetParam().defaultDestination));
    const std::vector<std::string> before = listing();
    const ino_t inode = inodeOf(path("in"));

    const RunResult r = runIn(binary(), c.args);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, heading(r) + "Source and destination are the same file.\n");
    EXPECT_EQ(readFile("in"), content);
    EXPECT_EQ(readFile(GetParam().defaultSource), fallback);
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(fs::is_symlink(path("symbolic")));
    EXPECT_EQ(inodeOf(path("hard")), inode);
  }
}

TEST_P(ProgramDestinationTest, OldContentIsReplacedWhole) {
  const std::string plain = sampleText(3000);
  writeFile("in", sourceOf(plain));
  writeFile("out", randomBytes(100000));

  const RunResult r = runIn(binary(), {"in", "out"});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readFile("out"), outputOf(plain));
  EXPECT_EQ(listing(), (std::vector<std::string>{"in", "out"}));
}

// The replacement is a new file under the old name: it takes the old one's
// mode, and another hard link of the old one keeps the old content. A new
// destination gets 0666 less the umask.
TEST_P(ProgramDestinationTest, ReplacementKeepsTheModeAndLeavesOtherLinks) {
  const std::string plain = sampleText(3000);
  const std::string old = randomBytes(5000);
  writeFile("in", sourceOf(plain));
  writeFile("out", old);
  ASSERT_EQ(chmod(path("out").c_str(), 0604), 0);
  fs::create_hard_link(path("out"), path("other"));
  RunOptions masked;
  masked.umask = 027;

  const RunResult replaced = runIn(binary(), {"in", "out"}, masked);
  const RunResult created = runIn(binary(), {"in", "new"}, masked);

  EXPECT_EQ(replaced.exitCode, 0) << replaced.out;
  EXPECT_EQ(readFile("out"), outputOf(plain));
  EXPECT_EQ(fs::status(path("out")).permissions(), static_cast<fs::perms>(0604));
  EXPECT_EQ(readFile("other"), old);
  EXPECT_EQ(created.exitCode, 0) << created.out;
  EXPECT_EQ(fs::status(path("new")).permissions(), static_cast<fs::perms>(0640));
}

// The console text goes to standard output: a destination that is the same
// file or pipe would get it mixed into the data.
TEST_P(ProgramDestinationTest, StandardOutputIsRefusedUnlessItKeepsNothing) {
  const std::string plain = sampleText(3000);
  writeFile("in", sourceOf(plain));
  const std::string old = randomBytes(2000);
  writeFile("console", old);
  RunOptions toFile;
  toFile.standardOutput = "console";
  for (const char* destination : {"console", "/dev/stdout"}) {
    SCOPED_TRACE(destination);
    const RunResult r = runIn(binary(), {"in", destination}, toFile);
    EXPECT_EQ(r.exitCode, 1);
    // The file holds its old bytes and, after them, the console text.
    const std::string console = readFile("console");
    ASSERT_EQ(console.substr(0, old.size()), old);
    const std::string text = console.substr(old.size());
    EXPECT_EQ(text, firstLine(text) + (GetParam().decoder ? kDecoderUsage : kEncoderHint) +
                        "Failed to create output file. " + destination +
                        ": It is standard output, where the console text goes\n");
    writeFile("console", old);
  }
  {
    SCOPED_TRACE("/dev/null both");
    RunOptions toNull;
    toNull.standardOutput = "/dev/null";
    const RunResult r = runIn(binary(), {"in", "/dev/null"}, toNull);
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"console", "in"}));
}

TEST_P(ProgramDestinationTest, NonRegularFileIsJustWritten) {
  const std::string plain = sampleText(3000);
  writeFile("in", sourceOf(plain));
  const std::string expected = outputOf(plain);

  {
    SCOPED_TRACE("/dev/null");
    const RunResult r = runIn(binary(), {"in", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("You'd just wasted ", 0), 0u) << r.out;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  {
    SCOPED_TRACE("/dev/full");
    const RunResult r = runIn(binary(), {"in", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lastLine(r.out),
              "Failed to write the output file. /dev/full: No space left on device")
        << r.out;
    EXPECT_EQ(r.out.find("You'd just wasted"), std::string::npos);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  {
    SCOPED_TRACE("pipe");
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // A reader is there before the program opens the pipe, and the output
    // fits the pipe's buffer, so the run never waits for this side.
    const int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const RunResult r = runIn(binary(), {"in", "pipe"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(got));
    close(reader);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);
  }
}

TEST_P(ProgramSourceTest, PipeIsReadToItsEnd) {
  // More than a pipe holds at once, so the size is found only by reading.
  const std::string plain = sampleText(200000);
  const std::string data = sourceOf(plain);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::thread writer([&] {
    // Opening waits for no reader: a run that never opens the pipe ends the
    // attempts at the deadline instead of blocking the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t put = write(fd, data.data() + done, data.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });

  const RunResult r = runIn(binary(), {"pipe", "out"});
  writer.join();

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readFile("out"), outputOf(plain));
}

TEST_P(ProgramReadFailureTest, IsReportedAndNothingLeft) {
  // Reading a process's own memory at offset 0 fails: nothing is mapped there.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  const std::string old = randomBytes(3000);
  writeFile("kept", old);
  for (const char* destination : {"out", "kept"}) {
    SCOPED_TRACE(destination);
    const RunResult r = runIn(binary(), {"/proc/self/mem", destination});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, heading(r) + "Failed to read the source file. /proc/self/mem: " +
                         std::strerror(EIO) + "\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"kept"});
    EXPECT_EQ(readFile("kept"), old);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramSameFileTest, ::testing::ValuesIn(kPrograms),
                         programName);
INSTANTIATE_TEST_SUITE_P(Programs, ProgramDestinationTest, ::testing::ValuesIn(kPrograms),
                         programName);
INSTANTIATE_TEST_SUITE_P(Programs, ProgramSourceTest, ::testing::ValuesIn(kPrograms), programName);
INSTANTIATE_TEST_SUITE_P(Programs, ProgramReadFailureTest, ::testing::ValuesIn(kPrograms),
                         programName);

using EncoderLargeInputTest = ProgramTest;

// Sparse files: the sizes cost no disk. Under a 256 MiB address-space limit
// a program that began reading 2 GiB would run out of memory instead, so the
// message shows the size was judged before reading.
TEST_F(EncoderLargeInputTest, TwoGibibytesOrMoreAreRefusedBeforeReading) {
  const RunOptions limited =
      addressSpaceLimit(kAddressSpaceLimitsApply ? std::uint64_t{256} << 20 : 0);
  struct Case {
    std::uint64_t size;
    const char* message;
  };
  const Case cases[] = {
      {std::uint64_t{1} << 31, "Input file is too large: 2 GiB or more can't be compressed."},
      {(std::uint64_t{1} << 32) + 5, "Input file is too large: 2 GiB or more can't be compressed."},
      // One byte less may be compressed; here it just doesn't fit in memory.
      {(std::uint64_t{1} << 31) - 1, "Not enough memory."},
  };
  const std::string old = sampleText(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    if (c.size < std::uint64_t{1} << 31 && !kAddressSpaceLimitsApply) continue;
    { std::ofstream create(path("huge")); }
    fs::resize_file(path("huge"), c.size);
    writeFile("kept", old);
    for (const char* destination : {"out", "kept"}) {
      SCOPED_TRACE(destination);
      const RunResult r = runIn(extendedVariant().encoder, {"huge", destination}, limited);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(lastLine(r.out), c.message) << r.out;
      EXPECT_EQ(listing(), (std::vector<std::string>{"huge", "kept"}));
      EXPECT_EQ(readFile("kept"), old);
    }
  }
}

}  // namespace
}  // namespace kestrel::programs::testing
