// Source and destination files of a run.
//
// The destination keeps its old content until the output is complete: it is
// opened without truncation (created when absent) and truncated and written
// in one piece only by commit(). A destination this run created is removed
// by abandon() and on an interrupt; one that existed is left as it was. A
// destination that is not a regular file (a device, a pipe) is just written.
#ifndef KESTREL_PROGRAMS_FILE_IO_H_
#define KESTREL_PROGRAMS_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::programs {

enum class FileStatus {
  kOk,
  kTooLarge,  // the source holds `limit` bytes or more
  kReadFailed,
  kWriteFailed,
  kCloseFailed,
  kOutOfMemory,
};

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens for reading; a directory counts as a file that can't be opened.
  bool open(const char* path);
  // Reads the whole file. Refuses, with kTooLarge, one of `limit` bytes or more.
  FileStatus readAll(std::vector<std::uint8_t>& data, std::size_t limit);
  int descriptor() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

class DestinationFile {
 public:
  DestinationFile() = default;
  ~DestinationFile();
  DestinationFile(const DestinationFile&) = delete;
  DestinationFile& operator=(const DestinationFile&) = delete;

  // Opens for writing without truncating, creating the file when absent.
  bool open(const char* path);
  // Replaces the content with data[0..size) and closes the file.
  FileStatus commit(const std::uint8_t* data, std::size_t size);
  // Closes; removes the file if this run created it.
  void abandon();

  int descriptor() const { return fd_; }
  bool created() const { return created_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool created_ = false;
  bool regular_ = false;
  std::string path_;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_FILE_IO_H_
