// The default file names both programs fall back to, silently, when a named
// source can't be opened or a named destination can't be created; and the
// messages when the default fails as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

// One row of a table. A null `message` marks a run that must succeed, and only then are `output`
// and `from` read, so rows that expect a failure leave both null. A success row must set both,
// because check() builds strings from them.
struct FallbackCase {
  // Also the last part of the GoogleTest test name, so it must be unique within its table and hold
  // only letters, digits or underscores.
  const char* name;
  std::vector<std::string> args;
  bool defaultSourceExists;
  bool defaultDestinationIsFolder;
  const char* message;  // nullptr for a run that succeeds
  const char* output;   // the file a successful run writes
  const char* from;     // the source whose content it holds
};

// GoogleTest finds this by the argument's type and prints the case name in failure reports instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FallbackCase& c) { return os << c.name; }

// The working folder holds "in", "folder/" and, unless the case says not,
// the program's default source; the default destination may be a folder,
// which nothing can create as a file.
class FallbackTest : public ProgramTest {
 protected:
  // Sets up the folder, runs the program once, then takes one of two paths: a failure must print
  // exactly the expected text and leave the listing unchanged, a success must add exactly one file
  // with the right content.
  void check(const Program& program, const FallbackCase& c) {
    const Variant& variant = extendedVariant();
    // The encoder reads plain data, the decoder compressed files.
    const auto asSource = [&](const std::string& plain) {
      return program.decoder ? compress(variant, plain) : plain;
    };
    // The two texts differ in length and seed, so the content of the output tells which source was
    // read.
    const std::string named = sampleText(700, 1);
    const std::string fallback = sampleText(500, 2);
    writeFile("in", asSource(named));
    fs::create_directory(path("folder"));
    if (c.defaultSourceExists) writeFile(program.defaultSource, asSource(fallback));
    if (c.defaultDestinationIsFolder) fs::create_directory(path(program.defaultDestination));
    // Taken after the setup and before the run, so any difference later is the program's doing.
    const std::vector<std::string> before = listing();

    const RunResult r = runIn(program.decoder ? variant.decoder : variant.encoder, c.args);

    EXPECT_EQ(r.err, "");
    // The first line is taken from the output itself and only its start is checked. The comparison
    // below is then exact for everything after it.
    const std::string banner = firstLine(r.out);
    EXPECT_EQ(banner.rfind(kBannerStart, 0), 0u) << r.out;
    if (c.message != nullptr) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out,
                banner + (program.decoder ? kDecoderUsage : kEncoderHint) + c.message + "\n");
      EXPECT_EQ(listing(), before);
      return;
    }
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("You'd just wasted ", 0), 0u) << r.out;
    // The new name is appended and then sorted into place to match the order of listing(): book1,
    // folder, in plus book1.ari becomes book1, book1.ari, folder, in.
    std::vector<std::string> expected = before;
    expected.emplace_back(c.output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    const std::string written = readFile(c.output);
    // Encoder output is restored first, so both programs are compared as plain text. Any `from`
    // other than "in" stands for the fallback text.
    EXPECT_EQ(program.decoder ? written : restore(variant, written),
              std::string(c.from) == "in" ? named : fallback);
  }
};

class EncoderFallbackTest : public FallbackTest,
                            public ::testing::WithParamInterface<FallbackCase> {};
class DecoderFallbackTest : public FallbackTest,
                            public ::testing::WithParamInterface<FallbackCase> {};

// Source and destination fall back independently: {"missing", "out"} reads the default source but
// still writes "out", while {"in", "nowhere/out"} reads "in" and writes the default destination. A
// failure therefore needs the default blocked too, by its absence for a source or by a folder of
// that name for a destination.
const FallbackCase kEncoderCases[] = {
    {"NoArguments", {}, true, false, nullptr, "book1.ari", "book1"},
    {"SourceOnly", {"in"}, true, false, nullptr, "book1.ari", "in"},
    {"MissingSource", {"missing", "out"}, true, false, nullptr, "out", "book1"},
    {"SourceIsAFolder", {"folder", "out"}, true, false, nullptr, "out", "book1"},
    {"DestinationFolderMissing", {"in", "nowhere/out"}, true, false, nullptr, "book1.ari", "in"},
    {"DestinationIsAFolder", {"in", "folder"}, true, false, nullptr, "book1.ari", "in"},
    {"NoSourceAtAll", {}, false, false, "Failed to open file.", nullptr, nullptr},
    {"MissingSourceNoDefault",
     {"missing", "out"},
     false,
     false,
     "Failed to open file.",
     nullptr,
     nullptr},
    {"FolderSourceNoDefault",
     {"folder", "out"},
     false,
     false,
     "Failed to open file.",
     nullptr,
     nullptr},
    {"NoDestinationPossible",
     {"in", "nowhere/out"},
     true,
     true,
     "Failed to create output file.",
     nullptr,
     nullptr},
    {"DefaultDestinationIsAFolder",
     {"in"},
     true,
     true,
     "Failed to create output file.",
     nullptr,
     nullptr},
};

// Same pattern with the decoder's names. "/?" and "/h" are expected to act like any name that
// can't be opened, so the default source is read and no help is shown.
const FallbackCase kDecoderCases[] = {
    {"NoArguments", {}, true, false, nullptr, "book1.unp", "book1.ari"},
    {"SourceOnly", {"in"}, true, false, nullptr, "book1.unp", "in"},
    {"MissingSource", {"missing", "out"}, true, false, nullptr, "out", "book1.ari"},
    {"SourceIsAFolder", {"folder", "out"}, true, false, nullptr, "out", "book1.ari"},
    {"QuestionMarkIsAFileName", {"/?"}, true, false, nullptr, "book1.unp", "book1.ari"},
    {"SlashHIsAFileName", {"/h", "out"}, true, false, nullptr, "out", "book1.ari"},
    {"DestinationFolderMissing", {"in", "nowhere/out"}, true, false, nullptr, "book1.unp", "in"},
    {"DestinationIsAFolder", {"in", "folder"}, true, false, nullptr, "book1.unp", "in"},
    {"NoSourceAtAll", {}, false, false, "Failed to open file.", nullptr, nullptr},
    {"MissingSourceNoDefault",
     {"missing", "out"},
     false,
     false,
     "Failed to open file.",
     nullptr,
     nullptr},
    {"FolderSourceNoDefault",
     {"folder", "out"},
     false,
     false,
     "Failed to open file.",
     nullptr,
     nullptr},
    {"NoDestinationPossible",
     {"in", "nowhere/out"},
     true,
     true,
     "Failed to create output file.",
     nullptr,
     nullptr},
    {"DefaultDestinationIsAFolder",
     {"in"},
     true,
     true,
     "Failed to create output file.",
     nullptr,
     nullptr},
};

TEST_P(EncoderFallbackTest, FallsBackOrReports) { check(kEncoderProgram, GetParam()); }
TEST_P(DecoderFallbackTest, FallsBackOrReports) { check(kDecoderProgram, GetParam()); }

// Serves both suites, since they share the parameter type. Equal names in the two tables don't
// clash, because the suite name is part of the full test name, as in
// Table/EncoderFallbackTest.FallsBackOrReports/SourceOnly.
const auto caseName = [](const ::testing::TestParamInfo<FallbackCase>& info) {
  return info.param.name;
};
INSTANTIATE_TEST_SUITE_P(Table, EncoderFallbackTest, ::testing::ValuesIn(kEncoderCases), caseName);
INSTANTIATE_TEST_SUITE_P(Table, DecoderFallbackTest, ::testing::ValuesIn(kDecoderCases), caseName);

}  // namespace
}  // namespace kestrel::programs::testing
