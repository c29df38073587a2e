// kes's command line: the help and version texts, every refusal of a
// command line with its message and nothing touched, and the model settings
// as the header records them, written bit for bit as kestrel writes them.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

// Every long option kes has; the help names each.
const char* const kLongOptions[] = {
    "--compress", "--decompress", "--test", "--list",    "--stdout",  "--output",
    "--force",    "--keep",       "--rm",   "--quiet",   "--verbose", "--order",
    "--memory",   "--variant",    "--help", "--version",
};

// One row of the help and version table. The test runs the program with exactly these arguments,
// so a row that needs a file name has to list it itself.
struct TextCase {
  const char* name;
  // Chooses the binary: true runs unkes, whose help must open with its own name, false runs kes.
  bool unkes;
  std::vector<std::string> args;
  // Since the whole output has to match, rows that pin just the beginning end in [^]*, which in
  // this regex grammar takes newlines too, where a dot would stop at the end of a line. The
  // version rows have no such tail, so one extra line of output fails them.
  const char* out;  // regex over the whole of standard output
};

// GoogleTest prints a parameter through this operator, found because it shares the type's
// namespace. Without it, a failing row would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }

// The file that doesn't exist stands before -h in one row and after --version in another, so the
// text must win over a FILE argument in either order.
const TextCase kTextCases[] = {
    {"ShortHelp", false, {"-h"}, "Usage: kes \\[OPTION\\]\\.\\.\\. \\[FILE\\]\\.\\.\\.\n[^]*"},
    {"LongHelp", false, {"--help"}, "Usage: kes \\[OPTION\\][^]*"},
    // Before anything is looked at: a missing file is not opened.
    {"HelpBeforeFiles", false, {"missing", "-h"}, "Usage: kes \\[OPTION\\][^]*"},
    {"UnkesHelp", true, {"--help"}, "Usage: unkes \\[OPTION\\]\\.\\.\\. \\[FILE\\]\\.\\.\\.\n[^]*"},
    {"ShortVersion", false, {"-V"}, "kes \\(Kestrel\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"},
    {"LongVersion",
     false,
     {"--version", "missing"},
     "kes \\(Kestrel\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"},
};

class KesTextTest : public ProgramTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(KesTextTest, GoesToStandardOutputWithStatusZero) {
  const TextCase& c = GetParam();
  // No row names this file. It is there so that the listing below shows both a file added and a
  // file removed.
  writeFile("in", "data");
  const RunResult r = runIn(c.unkes ? unkesBinary() : kesBinary(), c.args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(), std::vector<std::string>{"in"});
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with "Usage:". The version rows fail the condition and skip the search for
  // option names.
  if (r.out.rfind("Usage:", 0) == 0) {
    for (const char* option : kLongOptions)
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// The row's name becomes the test's suffix. GoogleTest takes only letters, digits and underscores
// there and wants each name once per table, so a new row needs a fresh name without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Table, KesTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused command line. The message carries the program's own prefix but no newline; the test
// adds that, together with the hint line that follows.
struct UsageCase {
  const char* name;
  bool unkes;
  std::vector<std::string> args;
  const char* message;  // the first line of standard error
};

std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.name; }

// Numeric rows sit right at the edges: 1025 against a highest order of 1024, 4096 against 4095
// MiB, 101% against the whole memory. The order of twenty nines doesn't fit in 64 bits, so a
// parser that let it wrap around could take it for some other number; the message must quote the
// text as typed. Some rows put the faulty option after the file name, so parsing has to reach the
// end of the line before any file is worked on.
const UsageCase kUsageCases[] = {
    {"UnknownLetter", false, {"-x", "in"}, "kes: invalid option -- 'x'"},
    {"UnknownLetterOfUnkes", true, {"-x", "in.ari"}, "unkes: invalid option -- 'x'"},
    {"UnknownWord", false, {"in", "--bogus"}, "kes: unrecognized option '--bogus'"},
    {"ArgumentToAFlag",
     false,
     {"--stdout=yes", "in"},
     "kes: option '--stdout' doesn't allow an argument"},
    {"OutputWithoutName", false, {"in", "-o"}, "kes: option requires an argument -- 'o'"},
    {"OutputWithAnEmptyName", false, {"--output=", "in"}, "kes: -o: the output's name is empty"},
    {"OrderWithoutValue", false, {"in", "--order"}, "kes: option '--order' requires an argument"},
    {"OrderAboveRange",
     false,
     {"--order=1025", "in"},
     "kes: --order: '1025' is not a number from 0 to 1024"},
    {"OrderFarAboveRange",
     false,
     {"--order=99999999999999999999", "in"},
     "kes: --order: '99999999999999999999' is not a number from 0 to 1024"},
    {"OrderNegative",
     false,
     {"--order=-1", "in"},
     "kes: --order: '-1' is not a number from 0 to 1024"},
    {"OrderWithTrailingText",
     false,
     {"--order", "5x", "in"},
     "kes: --order: '5x' is not a number from 0 to 1024"},
    {"OrderEmpty", false, {"--order=", "in"}, "kes: --order: '' is not a number from 0 to 1024"},
    {"MemoryAboveRange",
     false,
     {"--memory=4096", "in"},
     "kes: --memory: '4096' is not a number of MiB from 0 to 4095"},
    {"MemoryInAnotherUnit",
     false,
     {"--memory=1G", "in"},
     "kes: --memory: '1G' is not a number of MiB from 0 to 4095"},
    {"LimitInAnUnknownUnit",
     false,
     {"-M", "2T", "in"},
     "kes: -M: '2T' is not a size such as 800M, 2G or 25%"},
    {"LimitAboveAllTheMemory",
     false,
     {"--memlimit=101%", "in"},
     "kes: -M: '101%' is not a size such as 800M, 2G or 25%"},
    {"LimitWithoutDigits",
     false,
     {"-MG", "in"},
     "kes: -M: 'G' is not a size such as 800M, 2G or 25%"},
    {"LimitWithoutValue", false, {"in", "-M"}, "kes: option requires an argument -- 'M'"},
    {"WorkLimitInAnUnknownUnit",
     false,
     {"--work-limit=5Gi", "in"},
     "kes: --work-limit: '5Gi' is not a count such as 5000000000 or 5G"},
    {"ThreadsNotANumber",
     false,
     {"-T", "many", "in"},
     "kes: -T: 'many' is not a number of threads from 0 to 4096"},
    {"ThreadsNegative",
     false,
     {"--threads=-2", "in"},
     "kes: -T: '-2' is not a number of threads from 0 to 4096"},
    {"LevelWithAValue",
     false,
     {"--best=3", "in"},
     "kes: option '--best' doesn't allow an argument"},
    {"VariantUnknown",
     false,
     {"--variant=single", "in"},
     "kes: --variant: 'single' is neither extended nor double"},
    {"OutputForTwoFiles",
     false,
     {"-o", "out", "in", "in"},
     "kes: -o names the output of one FILE only"},
    {"OutputAndStandardOutput",
     false,
     {"-c", "-o", "out", "in"},
     "kes: -c and -o exclude each other"},
    {"OutputWhenTesting",
     false,
     {"-t", "-o", "out", "in"},
     "kes: -o names an output, and -t and -l write none"},
    {"OutputWhenListing",
     false,
     {"-l", "-o", "out", "in"},
     "kes: -o names an output, and -t and -l write none"},
    // Compressed files can't be told apart once they follow one another.
    {"TwoCompressionsToOneStream",
     false,
     {"-c", "in", "in"},
     "kes: -c compresses one FILE only: a stream holds one compressed file"},
};

class KesUsageTest : public ProgramTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(KesUsageTest, IsRefusedBeforeAnyFileIsTouched) {
  const UsageCase& c = GetParam();
  writeFile("in", "data");
  const RunResult r = runIn(c.unkes ? unkesBinary() : kesBinary(), c.args);
  // The hint names the program that was run, so it has to follow the same choice as the binary.
  const std::string name = c.unkes ? "unkes" : "kes";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Comparing all of standard error rules out a second complaint. For -x given to unkes it must be
  // "unkes: invalid option -- 'x'", then "Try 'unkes --help' for more information.", and nothing
  // else.
  EXPECT_EQ(r.err, std::string(c.message) + "\nTry '" + name + " --help' for more information.\n");
  // An output such as in.ari or out, even an empty one, would show up here as a second name.
  EXPECT_EQ(listing(), std::vector<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(Table, KesUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings each command line gives. kFitted: kes chose the memory, and
// the header holds what the tree used, at most what the limit allows.
constexpr std::uint32_t kFitted = 0xFFFFFFFFu;

// One accepted command line and what the header must hold afterwards. The test appends the input's
// name to the arguments.
struct SettingsCase {
  const char* name;
  std::vector<std::string> args;
  // Compared with header word 1. An explicit order beats a level wherever it stands: --order=7
  // followed by -9 gives 7. Among options of the same kind the last one counts, so -9 followed by
  // -3 gives 6.
  std::uint32_t maxOrder;
  // Compared with header word 2, in MiB, unless it is kFitted. That marker can't be mistaken for a
  // real setting, because --memory accepts nothing above 4095.
  std::uint32_t dictionarySize;
  bool doubleVariant;
};

std::ostream& operator<<(std::ostream& os, const SettingsCase& c) { return os << c.name; }

// The input is short enough for every level to take its highest order.
const SettingsCase kSettingsCases[] = {
    {"Defaults", {}, 256, kFitted, false},
    {"Level0", {"-0"}, 2, kFitted, false},
    {"Level1", {"-1"}, 3, kFitted, false},
    {"Level2", {"-2"}, 4, kFitted, false},
    {"Level3", {"-3"}, 6, kFitted, false},
    {"Level4", {"-4"}, 8, kFitted, false},
    {"Level5", {"-5"}, 12, kFitted, false},
    {"Level6", {"-6"}, 16, kFitted, false},
    {"Level7", {"-7"}, 32, kFitted, false},
    {"Level8", {"-8"}, 64, kFitted, false},
    {"Level9", {"-9"}, 256, kFitted, false},
    {"Fast", {"--fast"}, 3, kFitted, false},
    {"Best", {"--best"}, 256, kFitted, false},
    {"LaterLevelWins", {"-9", "-3"}, 6, kFitted, false},
    {"LevelInAGroup", {"-k4"}, 8, kFitted, false},
    {"LevelWithALimit", {"-8", "-M", "200M"}, 64, kFitted, false},
    {"NoLimit", {"-M", "0"}, 256, kFitted, false},
    {"LimitAsAShareOfTheMemory", {"--memlimit=50%"}, 256, kFitted, false},
    {"LimitInGiB", {"-M2GiB"}, 256, kFitted, false},
    {"Order", {"--order=5"}, 5, kFitted, false},
    {"OrderAsNextArgument", {"--order", "5"}, 5, kFitted, false},
    {"OrderAbbreviated", {"--ord=5"}, 5, kFitted, false},
    {"OrderZero", {"--order=0"}, 0, kFitted, false},
    {"OrderHighest", {"--order=1024"}, 1024, kFitted, false},
    {"LaterOrderWins", {"--order=3", "--order=7"}, 7, kFitted, false},
    {"OrderOverALevel", {"--order=7", "-9"}, 7, kFitted, false},
    {"Memory", {"--memory=64"}, 256, 64, false},
    {"MemoryWithM", {"--memory=64M"}, 256, 64, false},
    {"MemoryWithMiB", {"--memory", "64MiB"}, 256, 64, false},
    // No budget: the lowest order the levels know.
    {"MemoryZero", {"--memory=0"}, 2, 0, false},
    {"MemoryHighest", {"--memory=4095"}, 256, 4095, false},
    {"MemoryOverTheLimit", {"--memory=600", "-M", "100M"}, 256, 600, false},
    {"Both", {"--memory=16", "--order=3"}, 3, 16, false},
    {"ExtendedVariant", {"--variant=extended"}, 256, kFitted, false},
    {"DoubleVariant", {"--variant", "double"}, 256, kFitted, true},
    {"DoubleVariantWithSettings", {"--variant=double", "-2"}, 4, kFitted, true},
};

class KesSettingsTest : public ProgramTest, public ::testing::WithParamInterface<SettingsCase> {
 protected:
  // Text on which the two variants write different files, so that the
  // comparison with kestrel tells them apart.
  static const std::string& data() {
    // Built on the first call and then kept for the life of the process, so the returned reference
    // stays valid and each use in a test sees the same bytes.
    static const std::string text = sampleText(12000, 3);
    return text;
  }
};

// The same file from kestrel given the header's settings is the proof that
// a fitted memory changed nothing but the header; its decoder restores it.
TEST_P(KesSettingsTest, HeaderHoldsThemAndKestrelWritesTheSameFile) {
  const SettingsCase& c = GetParam();
  writeFile("in", data());
  std::vector<std::string> args = c.args;
  // The file goes last, so that an option with a separate value, as in "--order" "5", takes its
  // own value and not the file's name.
  args.push_back("in");
  const RunResult r = runIn(kesBinary(), args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string file = readFile("in.ari");
  EXPECT_EQ(headerWord(file, 0), data().size());
  EXPECT_EQ(headerWord(file, 1), c.maxOrder);
  // Read from the file and not from the row, because a fitted row doesn't know the number in
  // advance. The runs of kestrel below need the actual value.
  const std::uint32_t memory = headerWord(file, 2);
  // A fitted size has just a range to meet, 1 to 1024, and that holds for the row without a limit
  // (-M 0) as well.
  if (c.dictionarySize == kFitted) {
    EXPECT_GE(memory, 1u);
    EXPECT_LE(memory, 1024u);
  } else {
    // An explicit size must arrive unchanged, even above the limit: --memory=600 with -M 100M
    // still records 600. Zero is an exact value here too, not a request to fit.
    EXPECT_EQ(memory, c.dictionarySize);
  }
  // The header's values turned back into kestrel's own switches; the row --memory=16 --order=3
  // becomes /o3 and /m16.
  const std::vector<std::string> settings = {"/o" + std::to_string(c.maxOrder),
                                             "/m" + std::to_string(memory)};
  const Variant& variant = c.doubleVariant ? doubleVariant() : extendedVariant();
  // The comparison covers the header as well as the data, so any field kes wrote differently fails
  // here even if the file could still be restored.
  EXPECT_EQ(file, compress(variant, data(), settings));
  EXPECT_EQ(restore(variant, file), data());
  // Else the comparison could not tell the variants apart.
  if (c.doubleVariant) {
    // Both files are made from the same data and settings, so a difference can come from nothing
    // but the variant. If the sample text is ever changed, this is the check that tells whether it
    // still serves.
    EXPECT_NE(file, compress(extendedVariant(), data(), settings));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KesSettingsTest, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::programs::testing
