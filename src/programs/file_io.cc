// The source file on a POSIX descriptor.
#include "programs/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "format/byte_order.h"
#include "format/header.h"

namespace kestrel::programs {

namespace {

// Reads into data from `filled` on, growing it as needed, to the end of fd.
// kTooLarge once `limit` bytes are there.
FileStatus readToEnd(int fd, std::vector<std::uint8_t>& data, std::size_t filled, std::size_t limit,
                     int& error) {
  try {
    for (;;) {
      if (filled == data.size()) {
        if (data.size() >= limit) return FileStatus::kTooLarge;
        const std::size_t grown = data.size() < 4096 ? 4096 : data.size() * 2;
        data.resize(grown < limit ? grown : limit);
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

}  // namespace

SourceFile::~SourceFile() { close(); }

bool SourceFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
  fifo_ = S_ISFIFO(info.st_mode);
  // Everything else reads as it would have without O_NONBLOCK.
  if (!fifo_) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool SourceFile::waitForWriter() {
  if (!fifo_) return true;
  // A reader that came without waiting sees the end until a writer comes;
  // poll waits for one (or for data or the end one left behind).
  pollfd ready{fd_, POLLIN, 0};
  while (poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  fifo_ = false;
  return true;
}

FileStatus SourceFile::readAll(std::vector<std::uint8_t>& data, std::size_t limit) {
  if (!waitForWriter()) return FileStatus::kReadFailed;
  return readWhole(fd_, data, limit, error_);
}

FileStatus SourceFile::readAllCompressed(std::vector<std::uint8_t>& data) {
  if (!waitForWriter()) return FileStatus::kReadFailed;
  return readCompressed(fd_, data, error_);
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
  } catch (const std::bad_alloc&) {
    return FileStatus::kOutOfMemory;
  }
  return readToEnd(fd, data, 0, limit, error);
}

FileStatus readCompressed(int fd, std::vector<std::uint8_t>& data, int& error) {
  // The header first: it says how far the file may go.
  data.resize(format::kHeaderSize);
  std::size_t filled = 0;
  while (filled < format::kHeaderSize) {
    const ssize_t got = ::read(fd, data.data() + filled, format::kHeaderSize - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return FileStatus::kReadFailed;
    }
    if (got == 0) {
      data.resize(filled);  // too short to be one: the decoder says so
      return FileStatus::kOk;
    }
    filled += static_cast<std::size_t>(got);
  }
  const std::uint32_t length = format::readLE32(data.data());
  const bool settingsValid = length <= format::kMaxOriginalLength &&
                             format::readLE32(data.data() + 4) <= format::kMaxOrder &&
                             format::readLE32(data.data() + 8) <= format::kMaxDictionarySize;
  // Settings no encoder writes are refused from the first 20 bytes alone.
  const std::uint64_t largest =
      settingsValid ? format::maxFileSize(length) : std::uint64_t{format::kMinFileSize};
  const std::uint64_t limit = largest + 1;  // one more byte shows there is more
  const FileStatus status = readToEnd(
      fd, data, filled, limit < SIZE_MAX ? static_cast<std::size_t>(limit) : SIZE_MAX, error);
  if (status == FileStatus::kTooLarge) {
    if (!settingsValid) {
      data.resize(format::kMinFileSize);
      return FileStatus::kOk;
    }
    return FileStatus::kBeyondStream;
  }
  return status;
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
  fifo_ = false;
}

}  // namespace kestrel::programs
