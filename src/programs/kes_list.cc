// kes -l.
#include "programs/kes_list.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kestrel.h"
#include "programs/file_io.h"
#include "programs/kes_files.h"
#include "programs/kes_levels.h"

namespace kestrel::programs {

// Prints a table line for a compressed file from its header and total size, and adds the sizes to
// running totals that finish() prints under the lines. Input that is a directory, unreadable or
// without a valid header goes to the report instead, and add() returns before the totals change,
// so one bad file does not stop a listing. Call finish() after the last add().
void KesList::add(const std::string& file) {
  const bool fromStandardInput = file == "-";
  const std::string shown = fromStandardInput ? "(stdin)" : file;
  if (fromStandardInput && isatty(STDIN_FILENO) == 1) {
    report_.error("Compressed data cannot be read from a terminal");
    return;
  }
  SourceFile source;
  if (!fromStandardInput && !source.open(file.c_str())) {
    if (source.error() == EISDIR) {
      report_.warning(shown, "Is a directory, skipping");
    } else {
      report_.error(shown, std::strerror(source.error()));
    }
    return;
  }
  // The whole file: the header's length is checked against its size.
  std::vector<std::uint8_t> data;
  int readError = 0;
  const FileStatus readStatus = fromStandardInput ? readCompressed(STDIN_FILENO, data, readError)
                                                  : source.readAllCompressed(data);
  // Standard input left its error in readError; a file keeps its own in source.
  if (!fromStandardInput) readError = source.error();
  if (readStatus != FileStatus::kOk) {
    report_.error(shown, reasonFor(readStatus, readError));
    return;
  }
  kestrel_header header;
  const int status = kestrel_read_header(data.data(), data.size(), &header);
  if (status != KESTREL_OK) {
    report_.error(shown, reasonFor(status));
    return;
  }
  // The heading waits for the first header that reads well, so a run in which each file fails
  // prints none.
  if (!headingShown_) {
    std::printf("%12s %12s  %5s  %5s  %8s  %9s  %s\n", "Compressed", "Original", "Ratio", "Order",
                "Memory", "Restore", "Name");
    headingShown_ = true;
  }
  const std::string memory = std::to_string(header.memory_mib) + " MiB";
  const std::string restore =
      mibText(restoreMemoryBytes(header.memory_mib, header.original_size, data.size()));
  std::printf("%12s %12s  %5s  %5u  %8s  %9s  %s\n", withThousands(data.size()).c_str(),
              withThousands(header.original_size).c_str(),
              ratioText(data.size(), header.original_size).c_str(), header.max_order,
              memory.c_str(), restore.c_str(), shown.c_str());
  ++files_;
  compressed_ += data.size();
  original_ += header.original_size;
}

void KesList::finish() {
  if (files_ < 2) return;
  const std::string count = std::to_string(files_) + " files";
  // The ratio is total over total, not a mean: 10 of 100 bytes and 900 of 1,000 give 910 / 1,100,
  // or 0.827. Empty strings keep the order, memory and restore columns in place.
  std::printf("%12s %12s  %5s  %5s  %8s  %9s  %s\n", withThousands(compressed_).c_str(),
              withThousands(original_).c_str(), ratioText(compressed_, original_).c_str(), "", "",
              "", count.c_str());
  std::fflush(stdout);
}

}  // namespace kestrel::programs
