// DestinationFile on Linux: O_TMPFILE or an O_EXCL file, rename, fsync.
#include "programs/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "programs/platform.h"

namespace kestrel::programs {

// Weak, so that the tests' stopping builds can link their own in its place.
[[gnu::weak]] void atCommitPoint() {}

namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where a file created at `path` would land, following symbolic links that
// lead nowhere yet (as open with O_CREAT does). False with errno set on a
// loop or an unreadable link.
bool followDanglingLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      target = current;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      target = current;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), link, sizeof link - 1);
    if (length < 0) return false;
    const std::string next(link, static_cast<std::size_t>(length));
    const std::size_t slash = current.rfind('/');
    current = next.front() == '/' || slash == std::string::npos
                  ? next
                  : current.substr(0, slash + 1) + next;
  }
  errno = ELOOP;
  return false;
}

// Six letters or digits that differ between processes and between calls.
std::string uniqueSuffix(unsigned attempt) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t x =
      static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (std::uint64_t{attempt} << 40);
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9u;
    suffix += kAlphabet[x % (sizeof kAlphabet - 1)];
  }
  return suffix;
}

// Whether the user `uid` of group `gid` could make a file in `folder`
// (mode bits only). Under root the output takes the source's owner only
// then: root must never hand a user a file where that user could not have
// put one.
bool mayCreateIn(const std::string& folder, uid_t uid, gid_t gid) {
  if (uid == 0) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  const mode_t needed = info.st_uid == uid   ? S_IWUSR | S_IXUSR
                        : info.st_gid == gid ? S_IWGRP | S_IXGRP
                                             : S_IWOTH | S_IXOTH;
  return (info.st_mode & needed) == needed;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only the new name's durability is at stake, not the data (synced before
  // the rename): nothing can be undone here, so a failure is not reported.
  fsync(fd);
  ::close(fd);
}

}  // namespace

bool DestinationFile::fail(int error) {
  error_ = error;
  return false;
}

bool DestinationFile::blocksName(const char* path, const Options& options) {
  if (options.replaceExisting) return false;
  struct stat named {};
  if (lstat(path, &named) != 0) return false;
  struct stat followed {};
  const bool reaches = stat(path, &followed) == 0;
  // Written directly instead; a folder is refused as one.
  if (reaches && S_ISDIR(followed.st_mode)) return false;
  return !(reaches && !S_ISREG(followed.st_mode) && options.writeDevices);
}

bool DestinationFile::open(const char* path) {
  path_ = path;
  ignoreFileSizeSignal();
  if (blocksName(path, options_)) return fail(EEXIST);
  struct stat named {};
  const bool hasName = lstat(path, &named) == 0;
  if (!hasName && errno != ENOENT) return fail(errno);
  struct stat info {};
  const bool reaches = stat(path, &info) == 0;
  if (reaches && S_ISDIR(info.st_mode)) return fail(EISDIR);
  if (reaches && !S_ISREG(info.st_mode) && options_.writeDevices) return openDirect();
  if (!options_.followLinks && hasName && !S_ISREG(named.st_mode)) {
    // A link, pipe or device at the name: the new file takes its place.
    target_ = path;
    rememberExisting(named);
  } else if (reaches) {
    // Replacing needs only the folder's permission; a file the user may not
    // write is refused all the same, as writing it in place would be.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return fail(errno);
    char* real = realpath(path, nullptr);
    if (real == nullptr) return fail(errno);
    target_ = real;
    std::free(real);
    rememberExisting(info);
  } else {
    if (errno != ENOENT) return fail(errno);
    if (!options_.followLinks) {
      target_ = path;
    } else if (!followDanglingLinks(path, target_)) {
      return fail(errno);
    }
  }
  const std::size_t slash = target_.rfind('/');
  folder_ = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
  name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name_.empty()) return fail(EISDIR);  // "out/" names a folder
  return createNew();
}

void DestinationFile::rememberExisting(const struct stat& info) {
  exists_ = true;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  mode_ = info.st_mode & 07777;
  owner_ = info.st_uid;
  group_ = info.st_gid;
}

bool DestinationFile::openDirect() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  fd_ = fd;
  kind_ = Kind::kDirect;
  exists_ = true;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  mode_ = info.st_mode;
  armInterruptCleanup(nullptr);
  return true;
}

bool DestinationFile::createNew() {
  // A file that takes another's mode starts private, so that no one opens it
  // meanwhile whom that mode would keep out; else 0666 less the umask.
  const bool keepsOld = exists_ && options_.keepOldAttributes;
  const int mode = keepsOld || keepAttributes_ ? 0600 : 0666;
  // An unnamed file is linked in through /proc/self/fd: without /proc it
  // could be written but never put in place.
  if (options_.unnamedTemporary && access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      kind_ = Kind::kUnnamed;
      armInterruptCleanup(nullptr);
    }
  }
  if (fd_ < 0 && !createNamed(mode)) return false;
  if (keepsOld) {
    // Keeping what the old file had is best effort: a file system without
    // owners or modes still gets the output, private. Owner before mode, as
    // a change of owner clears the set-user-ID bit.
    [[maybe_unused]] const int ownerKept = geteuid() == 0 ? fchown(fd_, owner_, group_) : 0;
    [[maybe_unused]] const int modeKept = fchmod(fd_, mode_);
  }
  return true;
}

bool DestinationFile::createNamed(int mode) {
  // The name and the clean-up that removes it are set up together.
  InterruptHold hold;
  const std::string stem = joinPath(folder_, name_.substr(0, 200)) + ".kestrel-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporaryPath_ = stem + uniqueSuffix(attempt);
    fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      kind_ = Kind::kNamed;
      armInterruptCleanup(temporaryPath_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  temporaryPath_.clear();
  return fail(errno);
}

bool DestinationFile::sameFileAs(int fd) const {
  if (!exists_) return false;
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

bool DestinationFile::isTerminal() const { return kind_ == Kind::kDirect && isatty(fd_) == 1; }

void DestinationFile::keepAttributesOf(const struct stat& source) {
  keepAttributes_ = true;
  source_ = source;
  attributesError_ = 0;
}

void DestinationFile::applyModeAndOwner() {
  const auto noteError = [this] {
    if (attributesError_ == 0) attributesError_ = errno;
  };
  mode_t mode = source_.st_mode & 0777;
  const bool root = geteuid() == 0;
  if (root && mayCreateIn(folder_, source_.st_uid, source_.st_gid)) {
    if (fchown(fd_, source_.st_uid, source_.st_gid) != 0) noteError();
  } else {
    // Root gives the group only with the owner, as above.
    struct stat own {};
    const bool groupKept = fstat(fd_, &own) == 0 &&
                           (own.st_gid == source_.st_gid ||
                            (!root && fchown(fd_, static_cast<uid_t>(-1), source_.st_gid) == 0));
    // The file's group is then another one, which must not get what the
    // source's group had.
    if (!groupKept) mode = (mode & 0707) | ((mode & 07) << 3);
  }
  if (fchmod(fd_, mode) != 0) noteError();
}

void DestinationFile::applyTimes() {
  const timespec times[2] = {source_.st_atim, source_.st_mtim};
  if (futimens(fd_, times) != 0 && attributesError_ == 0) attributesError_ = errno;
}

bool DestinationFile::receivesStandardOutput() const {
  if (!sameFileAs(STDOUT_FILENO)) return false;
  return kind_ != Kind::kDirect || !S_ISCHR(mode_) || isatty(fd_) == 1;
}

FileStatus DestinationFile::commit(const std::uint8_t* data, std::size_t size) {
  if (kind_ == Kind::kDirect) {
    const bool written = writeFully(fd_, data, size);
    error_ = errno;
    const int fd = fd_;
    fd_ = -1;
    kind_ = Kind::kClosed;
    if (!written) {
      ::close(fd);
      return FileStatus::kWriteFailed;
    }
    if (::close(fd) != 0) {
      error_ = errno;
      return FileStatus::kCloseFailed;
    }
    holdInterrupts();
    disarmInterruptCleanup();
    return FileStatus::kOk;
  }
  // The mode before the data, so that no one can open the file meanwhile
  // whom the source would not let read it; the times after, as writing
  // sets them.
  if (keepAttributes_) applyModeAndOwner();
  const bool written = writeFully(fd_, data, size);
  if (written && keepAttributes_) applyTimes();
  if (!written || fsync(fd_) != 0) {
    error_ = errno;
    abandon();
    return FileStatus::kWriteFailed;
  }
  atCommitPoint();
  // Held from here on: once the new file has the name, the run is done.
  holdInterrupts();
  if (!putInPlace()) {
    error_ = errno;
    releaseInterrupts();
    abandon();
    return FileStatus::kWriteFailed;
  }
  disarmInterruptCleanup();
  temporaryPath_.clear();
  ::close(fd_);  // synced above: close has nothing left to report
  fd_ = -1;
  kind_ = Kind::kClosed;
  atCommitPoint();
  syncFolder(folder_);
  return FileStatus::kOk;
}

bool DestinationFile::putInPlace() {
  if (kind_ == Kind::kUnnamed) return linkUnnamed();
  if (options_.replaceExisting) return rename(temporaryPath_.c_str(), target_.c_str()) == 0;
  // link never replaces a name, rename always does.
  if (link(temporaryPath_.c_str(), target_.c_str()) == 0) {
    unlink(temporaryPath_.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: the check and the rename are not one
  // step, which is the best it allows.
  struct stat info {};
  if (lstat(target_.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(temporaryPath_.c_str(), target_.c_str()) == 0;
}

// linkat gives an unnamed file a name but, unlike rename, never replaces
// one. A new destination is linked at its name directly; over an existing
// one the file is linked at a unique name first and then renamed over it,
// which is atomic. Only SIGKILL or a power cut between those two calls can
// leave that name behind, and they are microseconds apart.
bool DestinationFile::linkUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const auto linkAt = [&](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (!exists_) {
    if (linkAt(target_)) return true;
    // Else someone made it meanwhile: replace it, if that is allowed.
    if (errno != EEXIST || !options_.replaceExisting) return false;
  }
  const std::string stem = joinPath(folder_, name_.substr(0, 200)) + ".kestrel-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + uniqueSuffix(attempt);
    if (!linkAt(name)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (rename(name.c_str(), target_.c_str()) == 0) return true;
    const int error = errno;
    unlink(name.c_str());
    errno = error;
    return false;
  }
  return false;
}

void DestinationFile::abandon() {
  if (kind_ == Kind::kClosed) return;
  InterruptHold hold;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (kind_ == Kind::kNamed) unlink(temporaryPath_.c_str());
  disarmInterruptCleanup();
  temporaryPath_.clear();
  kind_ = Kind::kClosed;
}

}  // namespace kestrel::programs
