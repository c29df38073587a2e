// kes with files, pipes and folders: a table of runs, each from a folder it
// sets up to the whole folder afterwards, with the status, standard error
// and standard output; then the listing, the mode and times, and
// interruptions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

namespace fs = std::filesystem;

// These two stand in for a fixture's name in Entry::content. snapshot() records folders and
// dangling links with the same strings, so both kinds of entry compare like file contents.
constexpr const char* kDirectory = "<dir>";
constexpr const char* kDanglingLink = "<dangling>";

// Named contents; compressed ones as kes writes them at its defaults.
const std::string& fixture(const std::string& name) {
  // Built once, on the first call, and shared by the tests of this process. The references handed
  // out stay valid because the map is const from then on.
  static const std::map<std::string, std::string> fixtures = [] {
    std::map<std::string, std::string> f;
    // Rows below count on this length: the verbose ones print 6,000, and the work limit ones
    // 1,542,000, which is 6,000 x 257.
    f["plain"] = sampleText(6000, 3);
    f["other"] = sampleText(2500, 4);
    f["old"] = randomBytes(700, 9);
    f["empty"] = "";
    f["tiny"] = "x";
    // More than the 64 KiB a Linux pipe holds by default, so LongPipe can't pass in one go. Random
    // bytes hardly shrink, which makes the compressed side as long.
    f["big"] = randomBytes(150000, 5);
    // The plain entries have to be filled in before this line: operator[] on a name not yet set
    // would quietly give an empty string to compress.
    f["packed"] = kesCompress(f["plain"]);
    f["otherPacked"] = kesCompress(f["other"]);
    f["emptyPacked"] = kesCompress("");
    f["bigPacked"] = kesCompress(f["big"]);
    // One byte short at the end, with the header intact: the header is accepted and the fault
    // shows only while the data is decoded, as "its data ends early".
    f["damaged"] = f["packed"].substr(0, f["packed"].size() - 1);
    // What standard output holds after two copies of "packed" are restored to it in one run.
    f["plainTwice"] = f["plain"] + f["plain"];
    return f;
  }();
  // at() throws on an unknown name, so a misspelt fixture in a table fails its test instead of
  // passing for an empty file.
  return fixtures.at(name);
}

// One item directly in the work folder. The same type describes the folder to set up and the
// folder to find afterwards.
struct Entry {
  std::string name;
  std::string content;  // a fixture's name, kDirectory or kDanglingLink
};

// Rows hold fixture names, not bytes. The table is built before main() starts, and the names are
// looked up only when a test runs, so building it compresses nothing.
struct KesCase {
  // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Entry> before;
  std::vector<std::string> args;
  const char* input;  // the fixture fed to standard input; nullptr: /dev/null
  // The rows expect 0 for success, 1 once there is an error, and 2 when there were warnings alone.
  int exitCode;
  // Dots and parentheses of a message need escaping here. An empty pattern matches only empty
  // output, so "" demands silence.
  const char* err;           // regex over the whole of standard error
  const char* out;           // the fixture standard output holds; nullptr: nothing
  std::vector<Entry> after;  // the whole folder afterwards
  // Runs the unkes binary in place of kes. It comes last and has a default so that the other rows
  // can leave it out.
  bool unkes = false;
};

// GoogleTest prints a parameter through this. Without it a failure would show the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const KesCase& c) { return os << c.name; }

// One row a line or two: name, folder before, arguments, standard input;
// then status, standard error, standard output, folder after.
// clang-format off
const KesCase kCases[] = {
    // Names.
    {"CompressesToDotAri", {{"text", "plain"}}, {"text"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"RestoresWithoutDotAri", {{"text.ari", "packed"}}, {"-d", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"RestoresWithLongOption", {{"text.ari", "packed"}}, {"--decompress", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"UnkesRestores", {{"text.ari", "packed"}}, {"text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}, true},
    {"UnkesCompressesWithZ", {{"text", "plain"}}, {"-z", "text"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}, true},
    {"EmptyFile", {{"empty", "empty"}}, {"empty"}, nullptr,
     0, "", nullptr, {{"empty", "empty"}, {"empty.ari", "emptyPacked"}}},
    {"EmptyFileRestores", {{"empty.ari", "emptyPacked"}}, {"-d", "empty.ari"}, nullptr,
     0, "", nullptr, {{"empty", "empty"}, {"empty.ari", "emptyPacked"}}},
    {"NamedOutput", {{"text", "plain"}}, {"-o", "named", "text"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"named", "packed"}}},
    {"NamedOutputOfARestore", {{"text.ari", "packed"}},
     {"-d", "--output=back", "text.ari"}, nullptr,
     0, "", nullptr, {{"text.ari", "packed"}, {"back", "plain"}}},
    {"NamedOutputRestoresAnyName", {{"text", "packed"}}, {"-d", "-o", "back", "text"}, nullptr,
     0, "", nullptr, {{"text", "packed"}, {"back", "plain"}}},
    {"OptionsAfterFiles", {{"text", "plain"}}, {"text", "-c"}, nullptr,
     0, "", "packed", {{"text", "plain"}}},
    {"DoubleDashEndsOptions", {{"-c", "plain"}}, {"--", "-c"}, nullptr,
     0, "", nullptr, {{"-c", "plain"}, {"-c.ari", "packed"}}},
    {"SettingsIgnoredWhenRestoring", {{"text.ari", "packed"}},
     {"-d", "--order=3", "--memory=1", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},

    // Standard input and output.
    {"StandardOutput", {{"text", "plain"}}, {"-c", "text"}, nullptr,
     0, "", "packed", {{"text", "plain"}}},
    {"StandardOutputOfARestore", {{"text.ari", "packed"}}, {"-dc", "text.ari"}, nullptr,
     0, "", "plain", {{"text.ari", "packed"}}},
    {"StandardOutputOfSeveralRestores", {{"a.ari", "packed"}, {"b.ari", "packed"}},
     {"-d", "--stdout", "a.ari", "b.ari"}, nullptr,
     0, "", "plainTwice", {{"a.ari", "packed"}, {"b.ari", "packed"}}},
    {"PipeInPipeOut", {}, {}, "plain",
     0, "", "packed", {}},
    {"DashIsStandardInput", {}, {"-"}, "plain",
     0, "", "packed", {}},
    {"PipeRestored", {}, {"-d"}, "packed",
     0, "", "plain", {}},
    {"UnkesPipe", {}, {}, "packed",
     0, "", "plain", {}, true},
    {"LongPipe", {}, {}, "big",
     0, "", "bigPacked", {}},
    {"EmptyPipe", {}, {}, "empty",
     0, "", "emptyPacked", {}},
    {"PipeToNamedOutput", {}, {"-o", "named"}, "plain",
     0, "", nullptr, {{"named", "packed"}}},
    {"DashAsOutputIsStandardOutput", {{"text", "plain"}}, {"-o", "-", "text"}, nullptr,
     0, "", "packed", {{"text", "plain"}}},

    // The source is kept, or removed with --rm once its output is in place.
    {"RmRemovesTheSource", {{"text", "plain"}}, {"--rm", "text"}, nullptr,
     0, "", nullptr, {{"text.ari", "packed"}}},
    {"RmAfterARestore", {{"text.ari", "packed"}}, {"-d", "--rm", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}}},
    {"KeepAfterRmKeeps", {{"text", "plain"}}, {"--rm", "-k", "text"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"RmKeepsWhatGoesToStandardOutput", {{"text", "plain"}}, {"--rm", "-c", "text"}, nullptr,
     0, "", "packed", {{"text", "plain"}}},
    {"RmKeepsTheSourceOfAFailure", {{"text", "plain"}, {"text.ari", "old"}},
     {"--rm", "text"}, nullptr,
     1, "kes: text\\.ari: File exists \\(-f replaces it\\)\n", nullptr,
     {{"text", "plain"}, {"text.ari", "old"}}},
    {"RmKeepsADamagedSource", {{"text.ari", "damaged"}}, {"-d", "--rm", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"text.ari", "damaged"}}},

    // Existing outputs.
    {"RefusesAnExistingOutput", {{"text", "plain"}, {"text.ari", "old"}}, {"text"}, nullptr,
     1, "kes: text\\.ari: File exists \\(-f replaces it\\)\n", nullptr,
     {{"text", "plain"}, {"text.ari", "old"}}},
    {"ForceReplaces", {{"text", "plain"}, {"text.ari", "old"}}, {"-f", "text"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"RefusesAnExistingRestoredFile", {{"text.ari", "packed"}, {"text", "old"}},
     {"-d", "text.ari"}, nullptr,
     1, "kes: text: File exists \\(-f replaces it\\)\n", nullptr,
     {{"text.ari", "packed"}, {"text", "old"}}},
    {"ForceReplacesARestoredFile", {{"text.ari", "packed"}, {"text", "old"}},
     {"-d", "--force", "text.ari"}, nullptr,
     0, "", nullptr, {{"text.ari", "packed"}, {"text", "plain"}}},
    {"RefusesAnExistingNamedOutput", {{"text", "plain"}, {"named", "old"}},
     {"-o", "named", "text"}, nullptr,
     1, "kes: named: File exists \\(-f replaces it\\)\n", nullptr,
     {{"text", "plain"}, {"named", "old"}}},
    {"RefusesASymbolicLinkThatLeadsNowhere", {{"text", "plain"}, {"text.ari", kDanglingLink}},
     {"text"}, nullptr,
     1, "kes: text\\.ari: File exists \\(-f replaces it\\)\n", nullptr,
     {{"text", "plain"}, {"text.ari", kDanglingLink}}},
    {"SameFileRefusedEvenWithForce", {{"text", "plain"}}, {"-f", "-o", "text", "text"}, nullptr,
     1, "kes: text: Source and output are the same file\n", nullptr, {{"text", "plain"}}},
    {"MissingOutputFolder", {{"text", "plain"}}, {"-o", "nowhere/named", "text"}, nullptr,
     1, "kes: nowhere/named: No such file or directory\n", nullptr, {{"text", "plain"}}},

    // Several files: each on its own, and the status says what went wrong.
    {"SeveralFilesOneMissing", {{"a", "plain"}, {"b", "other"}}, {"a", "missing", "b"}, nullptr,
     1, "kes: missing: No such file or directory\n", nullptr,
     {{"a", "plain"}, {"a.ari", "packed"}, {"b", "other"}, {"b.ari", "otherPacked"}}},
    {"SeveralRestoresOneDamaged",
     {{"a.ari", "packed"}, {"b.ari", "damaged"}, {"c.ari", "otherPacked"}},
     {"-d", "a.ari", "b.ari", "c.ari"}, nullptr,
     1, "kes: b\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"a.ari", "packed"}, {"a", "plain"}, {"b.ari", "damaged"}, {"c.ari", "otherPacked"},
      {"c", "other"}}},
    {"WarningsAloneGiveTwo", {{"a", "plain"}, {"b.ari", "packed"}}, {"a", "b.ari"}, nullptr,
     2, "kes: b\\.ari: Already has the \\.ari suffix, skipping\n", nullptr,
     {{"a", "plain"}, {"a.ari", "packed"}, {"b.ari", "packed"}}},
    {"AnErrorOutweighsAWarning", {{"b.ari", "packed"}}, {"missing", "b.ari"}, nullptr,
     1, "kes: missing: No such file or directory\n"
        "kes: b\\.ari: Already has the \\.ari suffix, skipping\n", nullptr,
     {{"b.ari", "packed"}}},

    // Skipped with a warning, or taken all the same.
    {"AlreadyHasTheSuffix", {{"text.ari", "packed"}}, {"text.ari"}, nullptr,
     2, "kes: text\\.ari: Already has the \\.ari suffix, skipping\n", nullptr,
     {{"text.ari", "packed"}}},
    {"SuffixIsFineWithStandardOutput", {{"text.ari", "plain"}}, {"-c", "text.ari"}, nullptr,
     0, "", "packed", {{"text.ari", "plain"}}},
    {"NoSuffixToTake", {{"text", "packed"}}, {"-d", "text"}, nullptr,
     2, "kes: text: Has no \\.ari suffix, skipping \\(-c or -o restore it\\)\n", nullptr,
     {{"text", "packed"}}},
    {"NothingButTheSuffix", {{".ari", "packed"}}, {"-d", ".ari"}, nullptr,
     2, "kes: \\.ari: Has no \\.ari suffix, skipping \\(-c or -o restore it\\)\n", nullptr,
     {{".ari", "packed"}}},
    {"Folder", {{"folder", kDirectory}}, {"folder"}, nullptr,
     2, "kes: folder: Is a directory, skipping\n", nullptr, {{"folder", kDirectory}}},
    {"FolderInARestore", {{"folder.ari", kDirectory}}, {"-d", "folder.ari"}, nullptr,
     2, "kes: folder\\.ari: Is a directory, skipping\n", nullptr, {{"folder.ari", kDirectory}}},
    {"DeviceByItsOwnName", {}, {"/dev/null"}, nullptr,
     2, "kes: /dev/null: Not a regular file, skipping \\(-c, -o or -f take it\\)\n", nullptr, {}},
    {"DeviceToStandardOutput", {}, {"-c", "/dev/null"}, nullptr,
     0, "", "emptyPacked", {}},
    {"DeviceToANamedOutput", {}, {"-o", "named", "/dev/null"}, nullptr,
     0, "", nullptr, {{"named", "emptyPacked"}}},

    // Files that don't restore: status 1, nothing written.
    {"Damaged", {{"text.ari", "damaged"}}, {"-d", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"text.ari", "damaged"}}},
    {"DamagedToStandardOutput", {{"text.ari", "damaged"}}, {"-dc", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"text.ari", "damaged"}}},
    {"DamagedPipe", {}, {"-d"}, "damaged",
     1, "kes: \\(stdin\\): Compressed file is damaged: its data ends early\n", nullptr, {}},
    {"DamagedOverAnExistingFile", {{"text.ari", "damaged"}, {"text", "old"}},
     {"-d", "-f", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"text.ari", "damaged"}, {"text", "old"}}},
    {"TooShort", {{"t.ari", "tiny"}}, {"-d", "t.ari"}, nullptr,
     1, "kes: t\\.ari: Not a compressed file: shorter than 20 bytes\n", nullptr,
     {{"t.ari", "tiny"}}},
    {"NotCompressed", {{"text.ari", "plain"}}, {"-d", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Not a compressed file: its header holds settings no encoder writes\n",
     nullptr, {{"text.ari", "plain"}}},

    // The memory limit: a restore that needs more is refused when -M is
    // given, and a limit the data alone passes refuses the compression.
    {"RestoreOverTheLimit", {{"text.ari", "packed"}}, {"-d", "-M", "16M", "text.ari"}, nullptr,
     1, "kes: text\\.ari: Needs [0-9]+ MiB of memory to restore, more than the limit of 16 MiB "
        "\\(-M\\)\n", nullptr, {{"text.ari", "packed"}}},
    {"RestoreWithoutALimitGiven", {{"text.ari", "packed"}}, {"-d", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"RestoreWithNoLimit", {{"text.ari", "packed"}}, {"-d", "-M", "0", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},
    {"CompressUnderALimitTheDataFills", {{"text", "plain"}}, {"-M", "16M", "text"}, nullptr,
     1, "kes: text: Needs 18 MiB of memory to compress and restore, more than the limit of "
        "16 MiB \\(-M\\)\n", nullptr, {{"text", "plain"}}},

    // The work limit: the header's length times its order + 1, 6,000 x 257.
    {"RestoreOverTheWorkLimit", {{"text.ari", "packed"}},
     {"-d", "--work-limit=1M", "text.ari"}, nullptr,
     1, "kes: text\\.ari: May take 1,542,000 steps to restore, more than the limit of "
        "1,000,000 \\(--work-limit\\)\n", nullptr, {{"text.ari", "packed"}}},
    {"TestOverTheWorkLimit", {{"text.ari", "packed"}}, {"-t", "--work-limit=1541999", "text.ari"},
     nullptr,
     1, "kes: text\\.ari: May take 1,542,000 steps to restore, more than the limit of "
        "1,541,999 \\(--work-limit\\)\n", nullptr, {{"text.ari", "packed"}}},
    {"RestoreWithinTheWorkLimit", {{"text.ari", "packed"}},
     {"-d", "--work-limit=1542000", "text.ari"}, nullptr,
     0, "", nullptr, {{"text", "plain"}, {"text.ari", "packed"}}},

    // -t restores in memory only.
    {"TestWritesNothing", {{"text.ari", "packed"}}, {"-t", "text.ari"}, nullptr,
     0, "", nullptr, {{"text.ari", "packed"}}},
    {"TestWritesNothingEvenWithC", {{"text.ari", "packed"}}, {"--test", "-c", "text.ari"}, nullptr,
     0, "", nullptr, {{"text.ari", "packed"}}},
    {"TestOfAPipe", {}, {"-t"}, "packed",
     0, "", nullptr, {}},
    {"TestOfADamagedFile", {{"a.ari", "packed"}, {"b.ari", "damaged"}},
     {"-t", "a.ari", "b.ari"}, nullptr,
     1, "kes: b\\.ari: Compressed file is damaged: its data ends early\n", nullptr,
     {{"a.ari", "packed"}, {"b.ari", "damaged"}}},

    // What is said.
    {"QuietSilencesWarnings", {{"text.ari", "packed"}}, {"-q", "text.ari"}, nullptr,
     2, "", nullptr, {{"text.ari", "packed"}}},
    {"QuietKeepsErrors", {}, {"--quiet", "missing"}, nullptr,
     1, "kes: missing: No such file or directory\n", nullptr, {}},
    {"QuietTwiceSilencesErrors", {}, {"-qq", "missing"}, nullptr,
     1, "", nullptr, {}},
    {"Verbose", {{"text", "plain"}}, {"-v", "text"}, nullptr,
     0, "kes: text: 6,000 -> [0-9,]+ bytes \\(ratio 0\\.[0-9]{3}\\), extended variant, "
        "order 256, [0-9]+ MiB model, restore needs [0-9]+ MiB, [0-9]+\\.[0-9]{2} MB/s\n", nullptr,
     {{"text", "plain"}, {"text.ari", "packed"}}},
    {"VerboseRestore", {{"text.ari", "packed"}}, {"--verbose", "-d", "text.ari"}, nullptr,
     0, "kes: text\\.ari: [0-9,]+ -> 6,000 bytes, read by the extended variant, "
        "[0-9]+\\.[0-9]{2} MB/s\n", nullptr,
     {{"text", "plain"}, {"text.ari", "packed"}}},
    {"VerboseTest", {}, {"-tv"}, "packed",
     0, "kes: \\(stdin\\): [0-9,]+ -> 6,000 bytes, read by the extended variant, "
        "[0-9]+\\.[0-9]{2} MB/s\n", nullptr, {}},
};
// clang-format on

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // A map sorted by name, because directory_iterator gives entries in no set order. It looks one
  // level deep: a folder is recorded as present and its contents are not read.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Links are tested first because is_directory() and exists() follow them: a link to a folder
    // would otherwise be recorded as a folder.
    if (entry.is_symlink()) {
      // exists() looks at the link's target, so it is false for a link that leads nowhere.
      // "<link>" matches nothing a row can ask for, so a working link found in the place of a file
      // fails the test.
      files[name] = entry.exists() ? "<link>" : kDanglingLink;
    } else if (entry.is_directory()) {
      files[name] = kDirectory;
    } else {
      files[name] = readWholeFile(entry.path());
    }
  }
  return files;
}

class KesFilesTest : public ProgramTest, public ::testing::WithParamInterface<KesCase> {
 protected:
  // Puts one entry on disk. snapshot() reads it back to the value expected() gives for the same
  // entry, so the three functions must treat the markers alike.
  void create(const Entry& entry) const {
    if (entry.content == kDirectory) {
      fs::create_directory(path(entry.name));
    } else if (entry.content == kDanglingLink) {
      // The target is relative to the link's own folder. No row sets up an entry called "nowhere",
      // so the link stays dangling.
      fs::create_symlink("nowhere", path(entry.name));
    } else {
      writeFile(entry.name, fixture(entry.content));
    }
  }
  // Turns a row's list into the form snapshot() returns. The two markers pass through unchanged,
  // since fixture() would throw on them; other names become the fixture's bytes.
  static std::map<std::string, std::string> expected(const std::vector<Entry>& entries) {
    std::map<std::string, std::string> files;
    for (const Entry& e : entries) {
      files[e.name] =
          e.content == kDirectory || e.content == kDanglingLink ? e.content : fixture(e.content);
    }
    return files;
  }
};

// Sets up the folder, runs the program once, then checks status, both streams and the folder in
// both directions: what should be there is, with the right bytes, and nothing else is.
TEST_P(KesFilesTest, LeavesTheFolderAsExpected) {
  const KesCase& c = GetParam();
  for (const Entry& entry : c.before) create(entry);
  RunOptions options;
  if (c.input != nullptr) options.input = fixture(c.input);
  const RunResult r = runIn(c.unkes ? unkesBinary() : kesBinary(), c.args, options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  // regex_match has to cover the whole text, so one message too many fails as surely as a wrong
  // one. On a mismatch the real text is printed.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both sides, which can be some
  // 150,000 bytes of binary. Only the size is reported.
  EXPECT_TRUE(r.out == (c.out == nullptr ? std::string() : fixture(c.out)))
      << "standard output holds " << r.out.size() << " other bytes";
  const std::map<std::string, std::string> after = snapshot(work());
  // Not fatal, so that the loops below still run and name the entry that is missing or too many.
  EXPECT_EQ(after.size(), c.after.size());
  for (const auto& [name, content] : expected(c.after)) {
    const auto found = after.find(name);
    // Fatal, because the next line dereferences the iterator, which must not be end().
    ASSERT_NE(found, after.end()) << name << " is missing";
    EXPECT_TRUE(found->second == content) << name << " holds other bytes";
  }
  // The other direction: catches entries no row lists, such as a temporary file left behind or an
  // output written in spite of an error.
  for (const auto& [name, content] : after) {
    EXPECT_TRUE(expected(c.after).count(name)) << name << " appeared";
  }
}

// Tests are named after their row, as in Table/KesFilesTest.LeavesTheFolderAsExpected/EmptyPipe,
// so a filter can pick a single row.
INSTANTIATE_TEST_SUITE_P(Table, KesFilesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// -T: several FILEs coded at once leave the same files, messages and status
// as one thread, whatever fails on the way.
struct ThreadsCase {
  // There is no expected result in these rows: the run with -T 1 supplies it. What one thread
  // ought to do is for kCases to check.
  const char* name;
  std::vector<Entry> before;
  // Without -T, which runWith() puts in front of them.
  std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& os, const ThreadsCase& c) { return os << c.name; }

// The rows mix long and short files, so that a later file can be done before an earlier one, and
// put failures between successes. In CompressWithFailures the last argument, a.ari, is not in the
// folder at the start: it is the output of the first. RestoreSeveral names e.ari, which does not
// exist, and RestoreToStandardOutput names a.ari twice around a file of another length, so pieces
// written out of order would show.
const ThreadsCase kThreadsCases[] = {
    {"CompressSeveral",
     {{"a", "plain"}, {"b", "other"}, {"c", "big"}, {"d", "empty"}, {"e", "plainTwice"}},
     {"-v", "a", "b", "c", "d", "e"}},
    {"CompressWithFailures",
     {{"a", "plain"}, {"b", "other"}, {"b.ari", "old"}, {"dir", kDirectory}, {"c", "big"}},
     {"-v", "a", "missing", "b", "dir", "c", "a.ari"}},
    {"CompressAndRemove", {{"a", "plain"}, {"b", "other"}, {"c", "tiny"}}, {"--rm", "a", "b", "c"}},
    {"CompressUnderATightLimit",
     {{"a", "plain"}, {"b", "big"}, {"c", "other"}, {"d", "plainTwice"}},
     {"-v", "-M", "40M", "a", "b", "c", "d"}},
    {"RestoreSeveral",
     {{"a.ari", "packed"}, {"b.ari", "otherPacked"}, {"c.ari", "bigPacked"}, {"d.ari", "damaged"}},
     {"-dv", "a.ari", "b.ari", "c.ari", "d.ari", "e.ari"}},
    {"RestoreToStandardOutput",
     {{"a.ari", "packed"}, {"b.ari", "otherPacked"}},
     {"-dc", "a.ari", "b.ari", "a.ari"}},
    {"Test",
     {{"a.ari", "packed"}, {"b.ari", "damaged"}, {"c.ari", "bigPacked"}},
     {"-tv", "a.ari", "b.ari", "c.ari"}},
};

class KesThreadsTest : public ProgramTest, public ::testing::WithParamInterface<ThreadsCase> {
 protected:
  // All that a run leaves to see, gathered in one value so that two runs can be compared field by
  // field.
  struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;
  };
  // Does one complete run from a fresh folder with the given -T value. The test calls it three
  // times in the same work folder, so nothing of an earlier run may reach the next.
  Outcome runWith(const std::string& threads) {
    // Removes the outputs of the run before, which would otherwise be refused as existing files.
    // remove_all also takes the folders some rows create.
    for (const auto& entry : fs::directory_iterator(work())) fs::remove_all(entry.path());
    for (const Entry& e : GetParam().before) {
      // Rows of this table may use fixtures and kDirectory only: fixture() throws on
      // kDanglingLink.
      if (e.content == kDirectory) {
        fs::create_directory(path(e.name));
      } else {
        writeFile(e.name, fixture(e.content));
      }
    }
    std::vector<std::string> args = {"-T", threads};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // No input is given, so each row has to name its files.
    const RunResult r = runIn(kesBinary(), args);
    // Speeds differ from run to run.
    const std::string err =
        std::regex_replace(r.err, std::regex("[0-9]+\\.[0-9]{2} MB/s"), "-- MB/s");
    // The folder is read here, after the run and before the next call empties it.
    return {r.exitCode, r.out, err, snapshot(work())};
  }
};

// The single-threaded run comes first and is the measure for the others. A difference therefore
// tells that threads change something, not which of the two results is right.
TEST_P(KesThreadsTest, LeavesWhatOneThreadLeaves) {
  const Outcome one = runWith("1");
  for (const char* threads : {"3", "0"}) {
    const Outcome many = runWith(threads);
    EXPECT_EQ(many.exitCode, one.exitCode) << "-T " << threads;
    // Compared as one text, so the messages have to come in the order one thread gives them, not
    // just be the same set. Speeds have been blanked by runWith(), as they would differ between
    // any two runs.
    EXPECT_EQ(many.err, one.err) << "-T " << threads;
    EXPECT_TRUE(many.out == one.out) << "-T " << threads << ": other standard output";
    EXPECT_TRUE(many.files == one.files) << "-T " << threads << ": other files";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KesThreadsTest, ::testing::ValuesIn(kThreadsCases),
                         [](const auto& info) { return std::string(info.param.name); });

class KesListTest : public ProgramTest {};

// Groups digits in threes for the expected listing, in the way the program prints sizes.
std::string withCommas(std::size_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 26000 that is at
    // i = 2, with three left, giving "26,000". The test i > 0 keeps 600 from becoming ",600".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

TEST_F(KesListTest, ShowsTheHeadersAndTheTotals) {
  const std::string a = compress(extendedVariant(), sampleText(6000, 3));
  // The settings differ from the defaults so that the order and memory columns must come from each
  // file's own header: 5 and 64 MiB here, against 256 and 512 MiB for a.ari.
  const std::string b = compress(extendedVariant(), sampleText(20000, 5), {"/o5", "/m64"});
  writeFile("a.ari", a);
  writeFile("b.ari", b);
  writeFile("e.ari", compress(extendedVariant(), ""));
  // Five bytes, below the 20 a header takes. It stands second on the command line, so the listing
  // has to go on past an error and still end with status 1.
  writeFile("bad.ari", "short");
  const RunResult r = runIn(kesBinary(), {"-l", "a.ari", "bad.ari", "b.ari", "e.ari"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kes: bad.ari: Not a compressed file: shorter than 20 bytes\n");
  char expected[1024];
  // The numbers fixed in the text follow from the files: 6,000 + 20,000 + 0 gives the total of
  // 26,000, and the count is 3 because bad.ari is left out. In each row the restore column is 17
  // MiB above the memory column, 529 to 512 and 81 to 64. The empty file takes 20 bytes, which the
  // total below adds by hand, and shows "--" since a ratio to a length of 0 has no value.
  std::snprintf(expected, sizeof expected,
                "  Compressed     Original  Ratio  Order    Memory    Restore  Name\n"
                "%12s        6,000  %.3f    256   512 MiB    529 MiB  a.ari\n"
                "%12s       20,000  %.3f      5    64 MiB     81 MiB  b.ari\n"
                "          20            0     --    256   512 MiB    529 MiB  e.ari\n"
                "%12s       26,000  %.3f                              3 files\n",
                withCommas(a.size()).c_str(), static_cast<double>(a.size()) / 6000,
                withCommas(b.size()).c_str(), static_cast<double>(b.size()) / 20000,
                withCommas(a.size() + b.size() + 20).c_str(),
                static_cast<double>(a.size() + b.size() + 20) / 26000);
  EXPECT_EQ(r.out, expected);
  // Nothing is written.
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.ari", "b.ari", "bad.ari", "e.ari"}));
}

// With a single input there is no line of totals: the pattern ends after the one row, and
// regex_match allows nothing behind it.
TEST_F(KesListTest, ReadsAPipe) {
  RunOptions options;
  options.input = compress(extendedVariant(), sampleText(6000, 3));
  const RunResult r = runIn(kesBinary(), {"--list"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("  Compressed     Original  Ratio  Order    Memory    Restore  Name\n"
                        " +[0-9,]+        6,000  0\\.[0-9]{3}    256   512 MiB    529 MiB  "
                        "\\(stdin\\)\n")))
      << r.out;
}

// Mode and modification time go from the source to its output, whichever
// the umask and whatever mode an old output had.
class KesAttributesTest : public ProgramTest {
 protected:
  void setAttributes(const std::string& name, mode_t mode, std::time_t mtime) const {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // its failure recorded.
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    // utimensat takes the access time first, then the modification time. They lie 1000 seconds
    // apart so that a swap would show, and the odd nanoseconds reveal a copy that keeps whole
    // seconds only.
    const timespec times[2] = {{mtime - 1000, 0}, {mtime, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  // Uses stat(), which does not touch the access time. Call it before anything reads the file,
  // because a read may move that time on.
  void expectAttributes(const std::string& name, mode_t mode, std::time_t mtime) const {
    struct stat info {};
    ASSERT_EQ(stat(path(name).c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
    EXPECT_EQ(info.st_mtim.tv_sec, mtime) << name;
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789) << name;
    // This is the access time set before the program read its source, not the one that reading may
    // have caused.
    EXPECT_EQ(info.st_atim.tv_sec, mtime - 1000) << name;
  }
};

TEST_F(KesAttributesTest, OutputTakesTheSourcesModeAndTimes) {
  struct Case {
    mode_t mode;
    int umask;
    bool oldOutput;
  };
  // Each mode differs from what the umask alone would give a new file. With umask 022 that is
  // 0644, not 0640; with 077 it is 0600, not 0604, and there a mode passed through the umask would
  // lose its last digit too. The last two rows start from an old output.
  const Case cases[] = {{0640, 022, false}, {0604, 077, false}, {0755, 0, true}, {0600, 022, true}};
  const std::time_t mtime = 981173106;  // 2001-02-03
  for (const Case& c : cases) {
    // std::oct stays in force for the whole message, so mode and umask both read as they are
    // written in the table.
    SCOPED_TRACE(::testing::Message() << std::oct << "mode " << c.mode << ", umask " << c.umask
                                      << (c.oldOutput ? ", old output" : ""));
    // Clears what the previous round left, so that a row without an old output really creates
    // text.ari anew.
    for (const std::string& name : listing()) fs::remove(path(name));
    writeFile("text", sampleText(3000));
    setAttributes("text", c.mode, mtime);
    if (c.oldOutput) {
      writeFile("text.ari", "old");
      // Set by chmod because the umask would trim the mode given at creation. No row uses 0666, so
      // an output that kept its old mode would be noticed.
      chmod(path("text.ari").c_str(), 0666);
    }
    RunOptions options;
    options.umask = c.umask;
    const RunResult packed = runIn(kesBinary(), {"-f", "text"}, options);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    expectAttributes("text.ari", c.mode, mtime);

    // Moves the source away: the restore below has no -f and would refuse an existing "text". The
    // bytes stay at hand for the comparison at the end.
    fs::rename(path("text"), path("original"));
    const RunResult restored = runIn(kesBinary(), {"-d", "text.ari"}, options);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // The second half of the way: the restored file gets its mode and times from text.ari, which
    // got them from the source. The check stands before readFile(), which may change the access
    // time.
    expectAttributes("text", c.mode, mtime);
    EXPECT_EQ(readFile("text"), readFile("original"));
  }
}

TEST_F(KesAttributesTest, PipedInputGetsTheUsualMode) {
  RunOptions options;
  // A file is usually created with 0666 less the umask: taking away 027 leaves 0640, the mode
  // expected below. A pipe has no file mode to pass on.
  options.umask = 027;
  options.input = sampleText(1000);
  const RunResult r = runIn(kesBinary(), {"-o", "named"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(stat(path("named").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Whether new files in `folder` can be unnamed: where they can't, a named
// one is what SIGKILL leaves behind.
bool unnamedFilesWork(const fs::path& folder) {
  // With O_TMPFILE the path names the folder, and the file gets no name in it. File systems
  // without support make open() fail, which is the answer looked for.
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The file was given no name, so closing it removes it and the probe leaves nothing for
  // snapshot() to find.
  close(fd);
  return true;
}

// The stopping build halts once its output is written and synced, before
// it has the name (and again just after).
class KesInterruptTest : public ProgramTest {
 protected:
  // The override has to call the base version itself, and does so before writing into the folder.
  // Each test then starts with "text" in place.
  void SetUp() override {
    ProgramTest::SetUp();
    writeFile("text", fixture("plain"));
  }
};

TEST_F(KesInterruptTest, KilledBeforeTheRenameLeavesTheOldOutput) {
  // Decided before the program starts, since the exact comparison of the folder at the end cannot
  // hold where a named file is left.
  if (!unnamedFilesWork(work())) GTEST_SKIP() << "no O_TMPFILE here: a named file stays behind";
  writeFile("text.ari", fixture("old"));
  // With both -f and --rm the run is allowed to replace the old output and to remove the source,
  // so either could be lost if a step came too early.
  RunningProgram running(stoppingKesBinary(), {"-f", "--rm", "text"}, work());
  ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
  // SIGKILL ends a stopped process without a resume and cannot be caught, so no cleanup of the
  // program's own runs. What is found afterwards is due to the order of its steps alone.
  running.sendSignal(SIGKILL);
  const RunResult r = running.finish();
  EXPECT_EQ(r.signal, SIGKILL);
  // Equality of the whole map also rules out a leftover: the unnamed output is gone with its
  // process.
  EXPECT_EQ(snapshot(work()), (std::map<std::string, std::string>{{"text", fixture("plain")},
                                                                  {"text.ari", fixture("old")}}));
}

TEST_F(KesInterruptTest, InterruptedBeforeTheRenameSaysSoOnStandardError) {
  writeFile("text.ari", fixture("old"));
  RunningProgram running(stoppingKesBinary(), {"-f", "text"}, work());
  ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
  // The process is stopped, so SIGINT stays pending until resume() lets it go on. Sending it first
  // makes sure it is there before the program can take its next step.
  running.sendSignal(SIGINT);
  running.resume();
  const RunResult r = running.finish();
  // The process must end by the signal itself and not by an exit status, so that whoever started
  // it can tell an interruption from an error.
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\nInterrupted.\n");
  // This test has no skip for missing O_TMPFILE: unlike SIGKILL, SIGINT leaves the program a
  // chance to remove a named file, and the folder must hold just these two.
  EXPECT_EQ(snapshot(work()), (std::map<std::string, std::string>{{"text", fixture("plain")},
                                                                  {"text.ari", fixture("old")}}));
}

// An interrupt once the first output is in place lets that file finish and
// stops the run before the next.
TEST_F(KesInterruptTest, InterruptedAfterTheRenameEndsBeforeTheNextFile) {
  writeFile("other", fixture("other"));
  RunningProgram running(stoppingKesBinary(), {"--rm", "text", "other"}, work());
  ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
  // Passes the first halt, before the output has its name, to reach the second, just after it. The
  // two waits must stay in this order for the signal to fall between rename and removal of the
  // source.
  running.resume();
  ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
  running.sendSignal(SIGINT);
  running.resume();
  const RunResult r = running.finish();
  EXPECT_EQ(r.signal, SIGINT);
  // "text" is gone, so the removal asked for by --rm still took place after the signal. "other" is
  // untouched and has no output, so the second file was not begun or left no trace.
  EXPECT_EQ(snapshot(work()), (std::map<std::string, std::string>{{"text.ari", fixture("packed")},
                                                                  {"other", fixture("other")}}));
}

// Without -f, a file that appears at the output's name while the run goes
// on is not replaced either.
TEST_F(KesInterruptTest, OutputThatAppearsMeanwhileIsKept) {
  // No text.ari exists at this point, so a check made at the start finds the name free. The clash
  // can be noticed only when the output is given its name.
  RunningProgram running(stoppingKesBinary(), {"--rm", "text"}, work());
  ASSERT_TRUE(running.waitForStop(std::chrono::seconds(60)));
  writeFile("text.ari", fixture("old"));
  // One resume is enough: giving the name fails, so the halt that follows a successful one is not
  // reached.
  running.resume();
  const RunResult r = running.finish();
  // Same status and message as for an output that was there from the start. The source is still in
  // the folder below, as --rm applies only once the output is in place.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kes: text.ari: File exists (-f replaces it)\n");
  EXPECT_EQ(snapshot(work()), (std::map<std::string, std::string>{{"text", fixture("plain")},
                                                                  {"text.ari", fixture("old")}}));
}

}  // namespace
}  // namespace kestrel::programs::testing
