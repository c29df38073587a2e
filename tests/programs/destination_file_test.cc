// DestinationFile in-process, with either kind of new file: the unnamed one
// and the named one that file systems without O_TMPFILE get. What the
// replacement keeps of the old file, what shows in the folder meanwhile,
// and how links are treated.
#include "programs/destination_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "programs/platform.h"

namespace kestrel::programs {
namespace {

namespace fs = std::filesystem;

// Runs the same tests over both kinds of new file, each test in a temporary folder of its own. The
// usual path is to prepare old files, open a DestinationFile on a name, then commit or abandon it,
// and judge the result from outside by the folder's names, contents and lstat data. The parameter
// reaches DestinationFile through options(), and where the file system can't make unnamed files
// that half is skipped. Commit changes the process's interrupt handling, so the fixture has to
// undo that between tests.
struct Kind {
  const char* name;
  bool unnamed;
};
// gtest finds this by argument-dependent lookup and shows the name in failure messages, instead of
// dumping the struct's bytes.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class DestinationFileTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-destination-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the string's own buffer; afterwards pattern
    // holds the folder's real name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set before the possible skip below, so that TearDown removes the folder of a skipped test
    // too.
    folder_ = pattern;
    if (GetParam().unnamed) {
      // Support depends on the file system, so the probe is made in the test's own folder.
      // O_TMPFILE needs write access to be asked for, and the probe leaves no name behind when
      // closed.
      const int fd = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) GTEST_SKIP() << "no O_TMPFILE in " << folder_;
      close(fd);
    }
  }
  void TearDown() override {
    // commit leaves interrupts held for the program to end; this process
    // goes on.
    releaseInterrupts();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  DestinationFile::Options options() const { return {GetParam().unnamed}; }
  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next step looks. An existing file is truncated in place and keeps its inode and
  // mode.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A set, because directory_iterator promises no order. Subfolders aren't entered, and a link is
  // listed under its own name even when it dangles.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.insert(entry.path().filename().string());
    return found;
  }
  static FileStatus commitText(DestinationFile& destination, const std::string& text) {
    return destination.commit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // lstat describes a link itself, not its target. A function that returns a value can't use
  // ASSERT, so after a failure the caller goes on with a zeroed struct.
  static struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  fs::path folder_;
};

TEST_P(DestinationFileTest, NothingAtTheNameUntilCommitted) {
  write("other", "x");
  DestinationFile destination(options());
  ASSERT_TRUE(destination.open(at("out").c_str())) << std::strerror(destination.error());
  // Taken between open and commit, the only time the two kinds differ in what the folder shows.
  std::set<std::string> during = names();
  if (GetParam().unnamed) {
    EXPECT_EQ(during, std::set<std::string>{"other"});
  } else {
    // Fatal on a mismatch: with two names present, at least one is left after the erase, so
    // begin() can be dereferenced.
    ASSERT_EQ(during.size(), 2u);
    during.erase("other");
    EXPECT_TRUE(std::regex_match(*during.begin(), std::regex(R"(out\.kestrel-[a-z0-9]{6})")))
        << *during.begin();
  }
  ASSERT_EQ(commitText(destination, "new"), FileStatus::kOk);
  EXPECT_EQ(names(), (std::set<std::string>{"other", "out"}));
  EXPECT_EQ(read("out"), "new");
}

TEST_P(DestinationFileTest, AbandonLeavesTheFolderAsItWas) {
  write("out", "old");
  // One name with an old file and one without: abandoning must neither touch the first nor create
  // the second.
  for (const char* name : {"out", "new"}) {
    SCOPED_TRACE(name);
    DestinationFile destination(options());
    ASSERT_TRUE(destination.open(at(name).c_str()));
    destination.abandon();
    EXPECT_EQ(names(), std::set<std::string>{"out"});
    EXPECT_EQ(read("out"), "old");
  }
  {
    DestinationFile dropped(options());
    ASSERT_TRUE(dropped.open(at("out").c_str()));
  }  // the destructor abandons
  EXPECT_EQ(names(), std::set<std::string>{"out"});
}

// An interrupt before commit removes the new file, whichever its kind, and
// leaves the old destination alone. Tried in a child process, which the
// signal ends.
TEST_P(DestinationFileTest, InterruptRemovesTheNewFile) {
  write("out", "old");
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only by the signal or _exit, never by returning into gtest, whose TearDown
    // would delete the folder the parent still uses. Status 2 means open failed and 3 that the
    // signal didn't end the process; the parent counts both as failures.
    if (child == 0) {
      const int quiet = open("/dev/null", O_WRONLY);  // the "Interrupted." line
      dup2(quiet, STDOUT_FILENO);
      DestinationFile destination(options());
      if (!destination.open(at("out").c_str())) _exit(2);
      kill(getpid(), signalNumber);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process must die of the signal itself, not exit normally after cleaning up. WTERMSIG
    // means something only once WIFSIGNALED holds.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(names(), std::set<std::string>{"out"});
    EXPECT_EQ(read("out"), "old");
  }
}

// Another link keeps the old file, which the name no longer reaches.
TEST_P(DestinationFileTest, ReplacesTheFileKeepingItsMode) {
  write("out", "old content");
  ASSERT_EQ(chmod(at("out").c_str(), 0640), 0);
  ASSERT_EQ(link(at("out").c_str(), at("hard").c_str()), 0);
  // The hard link keeps the old inode in use, so its number can't be given to the new file and the
  // comparison below proves a replacement, not a rewrite in place.
  const ino_t oldInode = statOf(at("out")).st_ino;

  DestinationFile destination(options());
  ASSERT_TRUE(destination.open(at("out").c_str()));
  ASSERT_EQ(commitText(destination, "new"), FileStatus::kOk);

  EXPECT_EQ(read("out"), "new");
  // The mask drops the file type bits. 0640 differs from the 0644 a new file would get under a
  // umask of 022.
  EXPECT_EQ(statOf(at("out")).st_mode & 07777, 0640u);
  EXPECT_NE(statOf(at("out")).st_ino, oldInode);
  EXPECT_EQ(read("hard"), "old content");
  EXPECT_EQ(names(), (std::set<std::string>{"hard", "out"}));
}

TEST_P(DestinationFileTest, NewFileTakesTheUmask) {
  for (const mode_t mask : {022u, 077u, 0u}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    DestinationFile destination(options());
    const bool opened = destination.open(at("out").c_str());
    // Restored before any ASSERT can leave the test. Since commit runs after this, the mode has to
    // follow the mask in force at open.
    umask(saved);
    ASSERT_TRUE(opened);
    ASSERT_EQ(commitText(destination, "new"), FileStatus::kOk);
    // The three masks give 0644, 0600 and 0666.
    EXPECT_EQ(statOf(at("out")).st_mode & 07777, 0666u & ~mask);
    // Otherwise the next round would find an old file and keep its mode instead of applying the
    // umask.
    fs::remove(at("out"));
  }
}

TEST_P(DestinationFileTest, OwnerKeptUnderRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  write("out", "old");
  ASSERT_EQ(chown(at("out").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(at("out").c_str(), 0604), 0);
  DestinationFile destination(options());
  ASSERT_TRUE(destination.open(at("out").c_str()));
  ASSERT_EQ(commitText(destination, "new"), FileStatus::kOk);
  const struct stat info = statOf(at("out"));
  // A file created by root would belong to user 0, so 1234 can only have been carried over from
  // the old file.
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// A symbolic link is followed, as writing through it would be: its target
// gets the output and the link stays.
TEST_P(DestinationFileTest, SymbolicLinksAreFollowed) {
  fs::create_directory(folder_ / "sub");
  write("sub/target", "old");
  fs::create_symlink("sub/target", folder_ / "link");
  // The target doesn't exist yet, so the output must be created where the link points, relative to
  // the link's folder.
  fs::create_symlink("sub/absent", folder_ / "dangling");
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    DestinationFile destination(options());
    ASSERT_TRUE(destination.open(at(name).c_str()));
    ASSERT_EQ(commitText(destination, std::string("through ") + name), FileStatus::kOk);
    EXPECT_TRUE(fs::is_symlink(folder_ / name));
  }
  EXPECT_EQ(read("sub/target"), "through link");
  EXPECT_EQ(read("sub/absent"), "through dangling");
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "link", "sub"}));
}

TEST_P(DestinationFileTest, RefusedNamesGiveTheirReason) {
  fs::create_directory(folder_ / "folder");
  write("file", "x");
  // The link points to itself, so resolving it ends in ELOOP.
  fs::create_symlink("loop", folder_ / "loop");
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"missing/out", ENOENT}, {"folder", EISDIR}, {"out/", EISDIR},
      {"file/out", ENOTDIR},   {"loop", ELOOP},
  };
  // "out/" is refused as a directory because of its trailing slash, though nothing has that name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DestinationFile destination(options());
    EXPECT_FALSE(destination.open(at(c.name).c_str()));
    EXPECT_EQ(destination.error(), c.error) << std::strerror(destination.error());
  }
  EXPECT_EQ(names(), (std::set<std::string>{"file", "folder", "loop"}));
}

TEST_P(DestinationFileTest, SameFileAsAnOpenDescriptor) {
  write("out", "old");
  write("other", "x");
  const int same = open(at("out").c_str(), O_RDONLY | O_CLOEXEC);
  const int other = open(at("other").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(same, 0);
  ASSERT_GE(other, 0);
  DestinationFile existing(options());
  ASSERT_TRUE(existing.open(at("out").c_str()));
  EXPECT_TRUE(existing.sameFileAs(same));
  EXPECT_FALSE(existing.sameFileAs(other));
  // With no old file at the name there is nothing a descriptor could match.
  DestinationFile fresh(options());
  ASSERT_TRUE(fresh.open(at("new").c_str()));
  EXPECT_FALSE(fresh.sameFileAs(same));
  close(same);
  close(other);
}

// Without replacing: anything at the name is refused at open, devices
// aside, and a file that appears before commit is left alone.
TEST_P(DestinationFileTest, WithoutReplacingNothingAtTheNameIsTouched) {
  DestinationFile::Options keep = options();
  keep.replaceExisting = false;
  write("file", "old");
  fs::create_symlink("nowhere", folder_ / "dangling");
  fs::create_directory(folder_ / "folder");
  // The dangling link is refused for itself, although its target is missing; when replacing is
  // allowed, such a link is followed.
  const struct {
    const char* name;
    int error;
  } refusals[] = {{"file", EEXIST}, {"dangling", EEXIST}, {"folder", EISDIR}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    DestinationFile destination(keep);
    EXPECT_FALSE(destination.open(at(c.name).c_str()));
    EXPECT_EQ(destination.error(), c.error) << std::strerror(destination.error());
  }
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "file", "folder"}));
  EXPECT_EQ(read("file"), "old");
  DestinationFile device(keep);
  EXPECT_TRUE(device.open("/dev/null"));

  DestinationFile late(keep);
  ASSERT_TRUE(late.open(at("late").c_str()));
  // The name was free at open, so only a check made as the new file takes its name can notice this
  // one.
  write("late", "came meanwhile");
  EXPECT_EQ(commitText(late, "new"), FileStatus::kWriteFailed);
  EXPECT_EQ(late.error(), EEXIST);
  EXPECT_EQ(read("late"), "came meanwhile");
  // The failed commit has already removed its own new file, although the object still exists.
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "file", "folder", "late"}));

  DestinationFile fresh(keep);
  ASSERT_TRUE(fresh.open(at("fresh").c_str()));
  ASSERT_EQ(commitText(fresh, "new"), FileStatus::kOk);
  EXPECT_EQ(read("fresh"), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "file", "folder", "fresh", "late"}));
}

// The source's mode and times replace the old destination's and the umask.
TEST_P(DestinationFileTest, KeepsTheAttributesOfTheSource) {
  write("source", "s");
  ASSERT_EQ(chmod(at("source").c_str(), 0751), 0);
  // utimensat takes the access time first, then the modification time.
  const timespec times[2] = {{1000000000, 5}, {1100000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("source").c_str(), times, 0), 0);
  write("out", "old");
  ASSERT_EQ(chmod(at("out").c_str(), 0600), 0);
  // "out" has mode 0600 to override; for "new", 0751 has execute bits that 0666 less a umask can't
  // give.
  for (const char* name : {"out", "new"}) {
    SCOPED_TRACE(name);
    DestinationFile destination(options());
    ASSERT_TRUE(destination.open(at(name).c_str()));
    destination.keepAttributesOf(statOf(at("source")));
    ASSERT_EQ(commitText(destination, "data"), FileStatus::kOk);
    EXPECT_EQ(destination.attributesError(), 0);
    // Taken before the read below, which may move the access time.
    const struct stat info = statOf(at(name));
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(read(name), "data");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DestinationFileTest,
                         ::testing::Values(Kind{"Unnamed", true}, Kind{"Named", false}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           // Becomes the end of the test's name, where gtest accepts only letters,
                           // digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrel::programs
