// kestrel's command line against the real binary: how each leading '/'
// argument is classified, that options count only at the front, and that a
// slashed path is a file name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

// Runs the real encoder with leading options and checks which of three outcomes follows: the usage
// text with status 0, a refusal with status 1, or a compression. For a compression, the order and
// dictionary size must appear both in the printed settings and in the header of the output file.
// The table covers single options and their combinations; the two tests after it cover where
// options stop and file names begin. Each run gets its own small input, and the folder listing
// shows whether anything was written.
enum class Outcome { kUsage, kInvalid, kRun };

// The defaults are the settings of a run without options, so a row gives only what its options
// change: "/n9" leaves the order at 256 and sets the dictionary size to 9. Both numbers are looked
// at only for kRun.
struct OptionCase {
  const char* name;
  std::vector<std::string> options;
  Outcome outcome;
  std::uint32_t maxOrder = 256;
  std::uint32_t dictionarySize = 512;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const OptionCase& c) { return os << c.name; }

// The arguments are ordered against "h", "o" and "m" rather than matched, so
// letters other than o and m reach their effects and /h, listed in the usage
// text, is refused.
const OptionCase kOptionCases[] = {
    {"QuestionMark", {"/?"}, Outcome::kUsage},
    {"SlashAlone", {"/"}, Outcome::kUsage},
    {"LetterA", {"/a"}, Outcome::kUsage},
    {"CapitalG", {"/G"}, Outcome::kUsage},
    {"Digit", {"/5"}, Outcome::kUsage},
    {"UsageAfterAnAcceptedOption", {"/o5", "/?"}, Outcome::kUsage},
    {"UsageBeforeAnInvalidOption", {"/?", "/h"}, Outcome::kUsage},
    {"LetterH", {"/h"}, Outcome::kInvalid},
    {"CapitalH", {"/H"}, Outcome::kInvalid},
    {"LetterI", {"/i"}, Outcome::kInvalid},
    {"LetterKWithNumber", {"/k3"}, Outcome::kInvalid},
    {"LetterL", {"/l"}, Outcome::kInvalid},
    {"MAlone", {"/m"}, Outcome::kInvalid},
    {"OrderAboveLimit", {"/o1025"}, Outcome::kInvalid},
    {"OrderNegative", {"/o-1"}, Outcome::kInvalid},
    {"OrderBeyondInt", {"/o99999999999"}, Outcome::kInvalid},
    {"MemoryAboveLimit", {"/m4096"}, Outcome::kInvalid},
    {"InvalidAfterAcceptedOptions", {"/o5", "/m64", "/h"}, Outcome::kInvalid},
    {"NoOptions", {}, Outcome::kRun},
    {"OAloneSetsMemoryToZero", {"/o"}, Outcome::kRun, 256, 0},
    {"LetterP", {"/p7"}, Outcome::kRun, 7},
    {"LetterX", {"/x7"}, Outcome::kRun, 7},
    {"LetterZ", {"/z7"}, Outcome::kRun, 7},
    {"LetterN", {"/n9"}, Outcome::kRun, 256, 9},
    {"OrderWithoutDigits", {"/ofoo"}, Outcome::kRun, 0},
    {"OrderAtLimit", {"/o1024"}, Outcome::kRun, 1024},
    {"OrderZero", {"/o0"}, Outcome::kRun, 0},
    {"MemoryAtLimit", {"/m4095"}, Outcome::kRun, 256, 4095},
    {"MemoryZero", {"/m0"}, Outcome::kRun, 256, 0},
    {"CapitalO", {"/O8"}, Outcome::kRun, 8},
    {"CapitalM", {"/M64"}, Outcome::kRun, 256, 64},
    {"OrderAndMemory", {"/o5", "/m64"}, Outcome::kRun, 5, 64},
    {"LaterOptionWins", {"/o5", "/o7", "/m3", "/m4"}, Outcome::kRun, 7, 4},
    {"OrderWithPlusSign", {"/o+12"}, Outcome::kRun, 12},
    {"OrderWithLeadingBlank", {"/o 12"}, Outcome::kRun, 12},
    {"OrderStopsAtNonDigit", {"/o12x3"}, Outcome::kRun, 12},
};

class EncoderOptionsTest : public ProgramTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(EncoderOptionsTest, ArgumentHasItsOutcome) {
  const OptionCase& c = GetParam();
  const std::string source = sampleText(300);
  writeFile("in", source);
  // A run that should have stopped at its options and went on anyway would
  // leave an output file.
  writeFile("book1", sampleText(200, 2));
  std::vector<std::string> args = c.options;
  // The file names follow the options even where the run should stop early, so that a wrongly
  // accepted option would produce "out" and show in the listing.
  args.insert(args.end(), {"in", "out"});

  const RunResult r = runIn(extendedVariant().encoder, args);

  EXPECT_EQ(r.err, "");
  const std::string banner = firstLine(r.out);
  // rfind with position 0 can match only at the start, which makes this a prefix test. It is fatal
  // because the expected texts below are built on the banner.
  ASSERT_EQ(banner.rfind(kBannerStart, 0), 0u) << r.out;
  // The banner is taken from the output itself, as only its start is fixed here; the text after it
  // is compared exactly.
  const std::string heading = banner + kEncoderHint;
  const std::vector<std::string> untouched{"book1", "in"};
  switch (c.outcome) {
    case Outcome::kUsage:
      EXPECT_EQ(r.exitCode, 0);
      // Comparing the whole output also shows that no settings were printed and that no later
      // option was reported, as in "/?" followed by "/h".
      EXPECT_EQ(r.out, heading + kEncoderUsage);
      EXPECT_EQ(listing(), untouched);
      break;
    case Outcome::kInvalid:
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, heading + "Invalid option!\n");
      EXPECT_EQ(listing(), untouched);
      break;
    case Outcome::kRun: {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      const std::string settings =
          "Tree Node size = 16\nModel MaxOrder = " + std::to_string(c.maxOrder) +
          "\nDictionarySize = " + std::to_string(c.dictionarySize) + "M\n";
      // Only the beginning is compared, since what a run prints after its settings isn't fixed
      // here.
      EXPECT_EQ(r.out.substr(0, heading.size() + settings.size()), heading + settings);
      const std::string file = readFile("out");
      // Guards the header reads below. Even the file of an empty input has 20 bytes, of which the
      // three header words take the first 12.
      ASSERT_GE(file.size(), 20u);
      EXPECT_EQ(headerWord(file, 0), source.size());
      EXPECT_EQ(headerWord(file, 1), c.maxOrder);
      // The header holds the option's number unchanged: "/m64" is stored as 64.
      EXPECT_EQ(headerWord(file, 2), c.dictionarySize);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           // Used as part of the test's name, so the names in the table must be
                           // unique and made of letters, digits or underscores.
                           return info.param.name;
                         });

using EncoderCommandLineTest = ProgramTest;

TEST_F(EncoderCommandLineTest, OptionsCountOnlyAtTheFront) {
  const std::string source = sampleText(300);
  writeFile("in", source);

  // At the front, "/h" would be refused and "/m9999" is above the limit of 4095. After the file
  // names they must be neither refused nor applied, so the dictionary size stays 512.
  const RunResult r = runIn(extendedVariant().encoder, {"/o5", "in", "out", "/h", "/m9999"});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("Invalid option!"), std::string::npos);
  const std::string file = readFile("out");
  ASSERT_GE(file.size(), 20u);
  EXPECT_EQ(headerWord(file, 0), source.size());
  EXPECT_EQ(headerWord(file, 1), 5u);
  EXPECT_EQ(headerWord(file, 2), 512u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"in", "out"}));
}

TEST_F(EncoderCommandLineTest, SlashedPathIsAFileNameNotAnOption) {
  const std::string source = sampleText(300);
  writeFile("in", source);
  writeFile("book1", sampleText(200, 2));
  // An absolute path begins with a slash just as an option does, which is what puts the two in
  // conflict.
  const std::string in = path("in").string();
  const std::string out = path("out").string();
  struct Case {
    std::vector<std::string> args;
    std::string output;  // file the run must write; empty: none
    std::size_t length;  // originalLength it must hold
    std::uint32_t maxOrder;
  };
  // Read as options, the last two would fail as "/h" and as a memory size of 4096, one above the
  // limit.
  const Case cases[] = {
      {{in, out}, "out", source.size(), 256},
      {{"/o5", in, out}, "out", source.size(), 5},
      // Options that would be refused, were they options: as file names they
      // can't be opened, and the run says so.
      {{"/h/no-such-file"}, "", 0, 0},
      {{"/m4096/x", "out"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = runIn(extendedVariant().encoder, c.args);
    EXPECT_EQ(r.out.find("Invalid option!"), std::string::npos);
    if (c.output.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      // The message must name the slashed argument as the source file. Its reason comes from
      // strerror, so the test follows the C library's wording.
      EXPECT_EQ(lastLine(r.out), "Failed to open file. " + c.args[0] + ": " + std::strerror(ENOENT))
          << r.out;
      // Shows that a source that can't be opened leaves no output, even where "out" was given as
      // the destination.
      EXPECT_EQ(listing(), (std::vector<std::string>{"book1", "in"}));
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string file = readFile(c.output);
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(headerWord(file, 0), c.length);
    EXPECT_EQ(headerWord(file, 1), c.maxOrder);
    // Keeps a leftover from passing as the next run's output, and clears the folder for the
    // failing cases, which expect only "book1" and "in".
    std::filesystem::remove(path(c.output));
  }
}

}  // namespace
}  // namespace kestrel::programs::testing
