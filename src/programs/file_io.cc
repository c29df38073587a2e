// The source file on a POSIX descriptor.
#include "programs/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace kestrel::programs {

SourceFile::~SourceFile() { close(); }

bool SourceFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

FileStatus SourceFile::readAll(std::vector<std::uint8_t>& data, std::size_t limit) {
  return readWhole(fd_, data, limit, error_);
}

FileStatus readWhole(int fd, std::vector<std::uint8_t>& data, std::size_t limit, int& error) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = errno;
    return FileStatus::kReadFailed;
  }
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
      const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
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

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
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

void SourceFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kestrel::programs
