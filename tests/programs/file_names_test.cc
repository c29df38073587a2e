// The file names of both programs: the defaults stand in for absent
// arguments only; a named source that can't be opened or a named
// destination that can't be created ends the run with its message, the
// name and the system's reason, and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  std::vector<std::string> args;
  bool defaultSourceExists;
  bool defaultDestinationIsFolder;
  std::string message;  // the line after the heading; empty for a run that succeeds
  const char* output;   // the file a successful run writes
  const char* from;     // the source whose content it holds
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }

// Every entry of the working folder with the bytes of each file; a folder
// shows as "/".
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_directory() ? std::string("/") : readWholeFile(entry.path());
  }
  return files;
}

// The working folder holds "in", "folder/", the program's default
// destination with old content (or as a folder, which nothing can create
// as a file) and, unless the case says not, its default source.
class FileNamesTest : public ProgramTest {
 protected:
  void check(const Program& program, const NameCase& c) {
    const Variant& variant = extendedVariant();
    // The encoder reads plain data, the decoder compressed files.
    const auto asSource = [&](const std::string& plain) {
      return program.decoder ? compress(variant, plain) : plain;
    };
    const std::string named = sampleText(700, 1);
    const std::string fallback = sampleText(500, 2);
    writeFile("in", asSource(named));
    fs::create_directory(path("folder"));
    if (c.defaultSourceExists) writeFile(program.defaultSource, asSource(fallback));
    if (c.defaultDestinationIsFolder) {
      fs::create_directory(path(program.defaultDestination));
    } else {
      writeFile(program.defaultDestination, randomBytes(900, 3));
    }
    const std::map<std::string, std::string> before = snapshot(work());

    const RunResult r = runIn(program.decoder ? variant.decoder : variant.encoder, c.args);

    EXPECT_EQ(r.err, "");
    const std::string banner = firstLine(r.out);
    EXPECT_EQ(banner.rfind(kBannerStart, 0), 0u) << r.out;
    if (!c.message.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out,
                banner + (program.decoder ? kDecoderUsage : kEncoderHint) + c.message + "\n");
      EXPECT_EQ(snapshot(work()), before);
      return;
    }
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("You'd just wasted ", 0), 0u) << r.out;
    std::map<std::string, std::string> after = snapshot(work());
    ASSERT_EQ(after.count(c.output), 1u);
    const std::string written = after[c.output];
    EXPECT_EQ(program.decoder ? written : restore(variant, written),
              std::string(c.from) == "in" ? named : fallback);
    after.erase(c.output);
    std::map<std::string, std::string> unchanged = before;
    unchanged.erase(c.output);
    EXPECT_EQ(after, unchanged);
  }
};

class EncoderFileNamesTest : public FileNamesTest,
                             public ::testing::WithParamInterface<NameCase> {};
class DecoderFileNamesTest : public FileNamesTest,
                             public ::testing::WithParamInterface<NameCase> {};

constexpr const char* kNoSuchFile = ": No such file or directory";

// The cases both programs share; `source` and `destination` are the
// program's default names.
std::vector<NameCase> sharedCases(const Program& program) {
  const std::string source = program.defaultSource;
  const std::string destination = program.defaultDestination;
  const std::string open = "Failed to open file. ";
  const std::string create = "Failed to create output file. ";
  return {
      {"NoArguments", {}, true, false, "", program.defaultDestination, "fallback"},
      {"SourceOnly", {"in"}, true, false, "", program.defaultDestination, "in"},
      {"BothNamed", {"in", "out"}, true, false, "", "out", "in"},
      {"MissingSourceWithDefaultPresent",
       {"notes.tx", "out"},
       true,
       false,
       open + "notes.tx" + kNoSuchFile,
       nullptr,
       nullptr},
      {"MissingSourceAlone",
       {"notes.tx"},
       true,
       false,
       open + "notes.tx" + kNoSuchFile,
       nullptr,
       nullptr},
      {"SourceIsAFolder",
       {"folder", "out"},
       true,
       false,
       open + "folder: Is a directory",
       nullptr,
       nullptr},
      {"NoSourceAtAll", {}, false, false, open + source + kNoSuchFile, nullptr, nullptr},
      {"DestinationFolderMissing",
       {"in", "nowhere/out"},
       true,
       false,
       create + "nowhere/out" + kNoSuchFile,
       nullptr,
       nullptr},
      {"DestinationIsAFolder",
       {"in", "folder"},
       true,
       false,
       create + "folder: Is a directory",
       nullptr,
       nullptr},
      {"DestinationWithTrailingSlash",
       {"in", "out/"},
       true,
       false,
       create + "out/: Is a directory",
       nullptr,
       nullptr},
      {"DestinationUnderAFile",
       {"in", "in/out"},
       true,
       false,
       create + "in/out: Not a directory",
       nullptr,
       nullptr},
      {"DefaultDestinationIsAFolder",
       {"in"},
       true,
       true,
       create + destination + ": Is a directory",
       nullptr,
       nullptr},
  };
}

std::vector<NameCase> encoderCases() { return sharedCases(kEncoderProgram); }

std::vector<NameCase> decoderCases() {
  std::vector<NameCase> cases = sharedCases(kDecoderProgram);
  // No options: an argument that begins with '/' is a file name.
  cases.push_back({"QuestionMarkIsAFileName",
                   {"/?"},
                   true,
                   false,
                   "Failed to open file. /?: No such file or directory",
                   nullptr,
                   nullptr});
  cases.push_back({"SlashHIsAFileName",
                   {"/h", "out"},
                   true,
                   false,
                   "Failed to open file. /h: No such file or directory",
                   nullptr,
                   nullptr});
  return cases;
}

TEST_P(EncoderFileNamesTest, DefaultsOnlyForAbsentNames) { check(kEncoderProgram, GetParam()); }
TEST_P(DecoderFileNamesTest, DefaultsOnlyForAbsentNames) { check(kDecoderProgram, GetParam()); }

const auto caseName = [](const ::testing::TestParamInfo<NameCase>& info) {
  return info.param.name;
};
INSTANTIATE_TEST_SUITE_P(Table, EncoderFileNamesTest, ::testing::ValuesIn(encoderCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Table, DecoderFileNamesTest, ::testing::ValuesIn(decoderCases()),
                         caseName);

}  // namespace
}  // namespace kestrel::programs::testing
