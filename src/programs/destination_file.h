// DestinationFile: a run's output, put in place whole or not at all.
//
// A regular-file destination is replaced atomically. open() makes a new file
// in the destination's folder, with the old destination's mode (and, under
// root, its owner and group), or 0666 less the umask for a new destination.
// commit() writes the whole output to it, syncs it, renames it over the
// destination and syncs the folder. Until that rename the old destination is
// untouched and nothing appears at its name; a failure, abandon(), the
// destructor and an interrupt (SIGINT, SIGTERM, SIGHUP) remove the new file.
//
// The new file is unnamed (O_TMPFILE) where the file system has that, so
// that even SIGKILL or a power cut leaves nothing behind. Elsewhere it is a
// named file beside the destination, "<name>.kestrel-XXXXXX", made with
// O_EXCL, which only SIGKILL or a power cut can leave behind.
//
// Consequences of replacing: other hard links of an old destination keep the
// old content; a symbolic link is followed, and its target is replaced; the
// folder must let the user create files in it. A destination that is not a
// regular file (a device such as /dev/null, a pipe) is written directly.
//
// kes chooses otherwise (Options): a destination that must not exist yet
// (the refusal to overwrite, kept also against a file that appears while the
// run goes on); a name that is never written through (a symbolic link, pipe
// or device there is replaced like a file, not followed or written into);
// and the source's mode and times in place of the old destination's.
//
// Calling order: open, then commit or abandon, one destination at a time per
// process (the interrupt clean-up holds one path). open ignores SIGXFSZ, so
// that a file-size limit is a write error the run reports. From the moment
// commit puts the output in place, interrupts are held (platform.h): the run
// has done its work and a late Ctrl-C must not report it as interrupted. A
// program that goes on to other work calls releaseInterrupts().
#ifndef KESTREL_PROGRAMS_DESTINATION_FILE_H_
#define KESTREL_PROGRAMS_DESTINATION_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/file_io.h"

namespace kestrel::programs {

// Called just before the new file is put in place and just after. The
// programs' own does nothing; the tests link builds of the programs whose
// own stops the process there (SIGSTOP), so that a test can look at the
// files and signal it at exactly those points.
void atCommitPoint();

class DestinationFile {
 public:
  struct Options {
    // false: always the named kind of new file, as on a file system without
    // O_TMPFILE.
    bool unnamedTemporary = true;
    // false: open fails with EEXIST when something is at the name (a file,
    // a symbolic link even if it leads nowhere, a device or pipe unless
    // writeDevices; a folder is EISDIR), and commit fails with EEXIST, the
    // name left alone, when a file appeared there meanwhile.
    bool replaceExisting = true;
    // true: a device or pipe at the name, or that a symbolic link there
    // leads to, is written directly. false: it is a file like any other.
    bool writeDevices = true;
    // true: a symbolic link at the name that leads to a file or nowhere is
    // followed, and the file it leads to is replaced or created. false: the
    // new file takes the link's place.
    bool followLinks = true;
    // true: a new file over an old one takes its mode and, under root, its
    // owner and group.
    bool keepOldAttributes = true;
  };

  // True when open() would fail with EEXIST: something is at `path` that
  // `options` does not let it replace or write.
  static bool blocksName(const char* path, const Options& options);

  DestinationFile() = default;
  explicit DestinationFile(Options options) : options_(options) {}
  ~DestinationFile() { abandon(); }
  DestinationFile(const DestinationFile&) = delete;
  DestinationFile& operator=(const DestinationFile&) = delete;

  // Prepares to write `path`. False, with error() set, when it can't be
  // written: a missing folder (ENOENT), a folder as destination (EISDIR), a
  // read-only file or folder (EACCES, EROFS), ...
  bool open(const char* path);

  // True when the file `fd` is open on is the destination: an existing file
  // that would be replaced, or the device or pipe written directly.
  bool sameFileAs(int fd) const;
  // True when the destination is where standard output goes: the same file,
  // pipe or terminal. A device that keeps nothing, such as /dev/null, is
  // not counted.
  bool receivesStandardOutput() const;

  // True for a destination that is a terminal, written directly.
  bool isTerminal() const;

  // Asks commit to give the new file the permissions of `source` (st_mode &
  // 0777; the group's bits no more than the others' when the group can't be
  // had) and its access and modification times, and under root its owner
  // and group where that owner could have made a file in the folder itself.
  // Called before open, which then makes the file private until commit.
  // Best effort: a failure leaves the output in place and
  // attributesError() set. Nothing is changed on a device or pipe.
  void keepAttributesOf(const struct stat& source);
  // The errno of the first attribute that couldn't be set by commit, else 0.
  int attributesError() const { return attributesError_; }

  // Puts data[0..size) in place. kWriteFailed (the new file can't be
  // written, synced or put in place) or kCloseFailed (a device or pipe
  // reports a failure on close) with error() set; the old destination is
  // then untouched.
  FileStatus commit(const std::uint8_t* data, std::size_t size);

  // Drops the output: removes the new file; the old destination stays as it
  // was. Nothing happens after commit or when nothing is open.
  void abandon();

  const std::string& path() const { return path_; }
  // The errno of the last failure.
  int error() const { return error_; }

 private:
  enum class Kind { kClosed, kDirect, kUnnamed, kNamed };

  bool fail(int error);
  // What is replaced: for sameFileAs, and the attributes it may pass on.
  void rememberExisting(const struct stat& info);
  bool openDirect();
  bool createNew();
  bool createNamed(int mode);
  bool putInPlace();
  bool linkUnnamed();
  void applyModeAndOwner();
  void applyTimes();

  Options options_;
  Kind kind_ = Kind::kClosed;
  int fd_ = -1;
  int error_ = 0;
  std::string path_;           // as given
  std::string target_;         // where the file goes, symbolic links followed
  std::string folder_;         // target_'s folder
  std::string name_;           // target_'s last component
  std::string temporaryPath_;  // the named new file
  // The existing destination or the device: what sameFileAs compares.
  bool exists_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  // What keepAttributesOf asked for.
  bool keepAttributes_ = false;
  struct stat source_ {};
  int attributesError_ = 0;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_DESTINATION_FILE_H_
