// Faults from outside the programs: an address-space limit too small for
// the input or the model, and an interrupt in the middle of a long run. A
// new destination never appears; one that existed is unchanged.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr const char* kNoMemory = "Not enough memory.";

// Text whose model takes about 15 MiB of nodes; its compressed file, made
// once, takes a couple of seconds to restore.
const std::string& modelHeavyText() {
  static const std::string text = sampleText(600000, 3);
  return text;
}

const std::string& modelHeavyFile() {
  static const std::string file = compress(extendedVariant(), modelHeavyText());
  return file;
}

class FaultInjectionTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeFile("kept", kept_);
  }
  // Runs the program into a new destination and into the existing "kept";
  // checks the message, the status and that neither is left changed.
  void expectFailure(const std::string& program, const std::string& source, std::uint64_t limit,
                     const char* message, bool settingsShown) {
    for (const char* destination : {"out", "kept"}) {
      SCOPED_TRACE(destination);
      const RunResult r = runIn(program, {source, destination}, addressSpaceLimit(limit));
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_EQ(lastLine(r.out), message) << r.out;
      // Shows which stage ran out: reading the input or building the model.
      EXPECT_EQ(r.out.find("Tree Node size = 16\n") != std::string::npos, settingsShown) << r.out;
      EXPECT_FALSE(exists("out"));
      EXPECT_EQ(readFile("kept"), kept_);
    }
  }

  const std::string kept_ = randomBytes(4000, 9);
};

using ProgramMemoryLimitTest = FaultInjectionTest;
using ProgramInterruptTest = FaultInjectionTest;

TEST_F(ProgramMemoryLimitTest, EncoderInputLargerThanMemory) {
  if (!kAddressSpaceLimitsApply)
    GTEST_SKIP() << "sanitized or emulated build: address-space limits don't apply";
  { std::ofstream create(path("in")); }
  fs::resize_file(path("in"), 64 * kMiB);
  expectFailure(extendedVariant().encoder, "in", 32 * kMiB, kNoMemory, false);
}

TEST_F(ProgramMemoryLimitTest, EncoderModelLargerThanMemory) {
  if (!kAddressSpaceLimitsApply)
    GTEST_SKIP() << "sanitized or emulated build: address-space limits don't apply";
  writeFile("in", modelHeavyText());
  expectFailure(extendedVariant().encoder, "in", 16 * kMiB, kNoMemory, true);
}

TEST_F(ProgramMemoryLimitTest, DecoderOutputLargerThanMemory) {
  if (!kAddressSpaceLimitsApply)
    GTEST_SKIP() << "sanitized or emulated build: address-space limits don't apply";
  // The largest length a header may hold, on a file long enough to hold it
  // (1.6 MB): the output buffer is asked for, and refused.
  std::string file = compress(extendedVariant(), sampleText(2000));
  setHeaderWord(file, 0, 0x7FFFFFFFu);
  file.resize(1600000);
  writeFile("in.ari", file);
  expectFailure(extendedVariant().decoder, "in.ari", 256 * kMiB, kNoMemory, false);
}

TEST_F(ProgramMemoryLimitTest, DecoderLengthNoStreamCouldHoldIsDamageNotMemory) {
  // The same length on a small file is refused before anything is allocated
  // (a sanitized build, which takes no limit, refuses it all the same).
  std::string file = compress(extendedVariant(), sampleText(2000));
  setHeaderWord(file, 0, 0x7FFFFFFFu);
  writeFile("in.ari", file);
  expectFailure(extendedVariant().decoder, "in.ari", kAddressSpaceLimitsApply ? 256 * kMiB : 0,
                "Compressed file is damaged: its header claims more data than it holds.", false);
}

TEST_F(ProgramMemoryLimitTest, DecoderModelLargerThanMemory) {
  if (!kAddressSpaceLimitsApply)
    GTEST_SKIP() << "sanitized or emulated build: address-space limits don't apply";
  writeFile("in.ari", modelHeavyFile());
  expectFailure(extendedVariant().decoder, "in.ari", 16 * kMiB, kNoMemory, true);
}

struct Interruption {
  const Program& program;
  int signalNumber;
  bool destinationExists;
};

TEST_F(ProgramInterruptTest, LeavesTheFolderAsItWas) {
  // Long runs: some seconds of coding each way.
  const std::string text = sampleText(3 << 20, 5);
  writeFile("in", text);
  writeFile("in.ari", compress(extendedVariant(), text));
  const Interruption cases[] = {
      {kEncoderProgram, SIGINT, false},  {kEncoderProgram, SIGINT, true},
      {kEncoderProgram, SIGTERM, false}, {kEncoderProgram, SIGTERM, true},
      {kDecoderProgram, SIGINT, false},  {kDecoderProgram, SIGINT, true},
  };
  for (const Interruption& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.program.decoder ? "kestrel_d" : "kestrel") << ", signal " << c.signalNumber
                 << (c.destinationExists ? ", existing destination" : ", new destination"));
    const bool decoder = c.program.decoder;
    // The byte index of a progress line: the encoder's Inp, the decoder's Out.
    const auto byteIndex = [decoder](const ProgressLine& line) {
      return decoder ? line.out : line.inp;
    };
    const char* destination = c.destinationExists ? "kept" : "out";
    RunningProgram running(decoder ? extendedVariant().decoder : extendedVariant().encoder,
                           {decoder ? "in.ari" : "in", destination}, work());
    const bool underWay = running.waitForOutput(
        [&](const std::string& out) {
          const std::vector<ProgressLine> lines = progressLines(out);
          return !lines.empty() && byteIndex(lines.back()) > 0;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(underWay);
    // Nothing at a new destination's name while the run goes on.
    EXPECT_EQ(exists(destination), c.destinationExists);
    running.sendSignal(c.signalNumber);
    const RunResult r = running.finish();

    EXPECT_TRUE(r.signal == c.signalNumber || r.exitCode == 1)
        << "exit " << r.exitCode << ", signal " << r.signal;
    EXPECT_EQ(r.out.find("You'd just wasted"), std::string::npos);
    EXPECT_EQ(listing(), (std::vector<std::string>{"in", "in.ari", "kept"}));
    EXPECT_EQ(readFile("kept"), kept_);
    // The clock, and so the progress line, is looked at every 512 bytes; a
    // signal that comes after the coding may follow the last line, of the
    // whole length.
    for (const ProgressLine& line : progressLines(r.out)) {
      if (static_cast<std::size_t>(byteIndex(line)) != text.size()) {
        EXPECT_EQ(byteIndex(line) % 512, 0);
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::programs::testing
