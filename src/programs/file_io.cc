// Source and destination files on POSIX descriptors.
#include "programs/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "programs/platform.h"

namespace kestrel::programs {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

SourceFile::~SourceFile() { close(); }

bool SourceFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

FileStatus SourceFile::readAll(std::vector<std::uint8_t>& data, std::size_t limit) {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return FileStatus::kReadFailed;
  std::size_t expected = 0;
  if (S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) >= limit) return FileStatus::kTooLarge;
    expected = static_cast<std::size_t>(info.st_size);
  }
  try {
    // One extra byte shows the end of a file that grew after fstat.
    data.resize(expected + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == data.size()) {
        if (data.size() >= limit) return FileStatus::kTooLarge;
        data.resize(data.size() * 2 < limit ? data.size() * 2 : limit);
      }
      const ssize_t got = ::read(fd_, data.data() + filled, data.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        return FileStatus::kReadFailed;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled >= limit) return FileStatus::kTooLarge;
    data.resize(filled);
  } catch (const std::bad_alloc&) {
    return FileStatus::kOutOfMemory;
  }
  return FileStatus::kOk;
}

void SourceFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DestinationFile::~DestinationFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DestinationFile::open(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    if (created) ::unlink(path);
    return false;
  }
  fd_ = fd;
  created_ = created;
  regular_ = S_ISREG(info.st_mode);
  path_ = path;
  return true;
}

FileStatus DestinationFile::commit(const std::uint8_t* data, std::size_t size) {
  // Once truncated the old content is gone: let no interrupt stop halfway.
  InterruptHold hold;
  if (regular_ && ::ftruncate(fd_, 0) != 0) return FileStatus::kWriteFailed;
  if (!writeAll(fd_, data, size)) return FileStatus::kWriteFailed;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return FileStatus::kCloseFailed;
  created_ = false;
  disarmInterruptCleanup();
  return FileStatus::kOk;
}

void DestinationFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (created_) ::unlink(path_.c_str());
  created_ = false;
}

}  // namespace kestrel::programs
