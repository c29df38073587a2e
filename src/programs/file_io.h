// The source file of a run, and how file operations end.
#ifndef KESTREL_PROGRAMS_FILE_IO_H_
#define KESTREL_PROGRAMS_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::programs {

enum class FileStatus {
  kOk,
  kTooLarge,  // the source holds `limit` bytes or more
  kReadFailed,
  kWriteFailed,
  kCloseFailed,
  kOutOfMemory,
  kBeyondStream,  // a compressed file longer than any its header allows
};

// Reads everything from `fd` (a file, pipe or terminal) to its end, as
// SourceFile::readAll does; a failed read sets `error`.
FileStatus readWhole(int fd, std::vector<std::uint8_t>& data, std::size_t limit, int& error);

// Reads a compressed file from `fd`, no further than the largest file its
// header allows plus one byte: an endless source is refused with
// kBeyondStream at once instead of filling the memory.
FileStatus readCompressed(int fd, std::vector<std::uint8_t>& data, int& error);

// Writes all of data[0..size) to `fd`, going on after short writes and
// interrupted calls. False, with errno set, when a write fails.
bool writeFully(int fd, const std::uint8_t* data, std::size_t size);

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens for reading; false, with error() set, when that fails. A folder
  // can't be opened (EISDIR). Never waits: a pipe with no writer yet (a
  // FIFO) is opened all the same, so that the caller can look at what it
  // is first; reading it waits for a writer.
  bool open(const char* path);
  // Reads the whole file. Refuses, with kTooLarge, one of `limit` bytes or
  // more; kReadFailed sets error().
  FileStatus readAll(std::vector<std::uint8_t>& data, std::size_t limit);
  // As readCompressed.
  FileStatus readAllCompressed(std::vector<std::uint8_t>& data);
  int descriptor() const { return fd_; }
  // The errno of the last failure.
  int error() const { return error_; }
  void close();

 private:
  // A FIFO opened without waiting reads as empty until a writer comes.
  bool waitForWriter();

  int fd_ = -1;
  int error_ = 0;
  bool fifo_ = false;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_FILE_IO_H_
