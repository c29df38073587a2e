// The two files of a run.
#include "programs/run_files.h"

#include <cstdio>
#include <cstring>

namespace kestrel::programs {

// The order of the steps matters: a source that fails to open returns before the destination is
// touched, and the two identity checks come last because they work on open files, not on names.
// From there on, a refusal also has to abandon the destination, which is open by then.
bool openRunFiles(const char* sourceName, const char* destinationName, SourceFile& source,
                  DestinationFile& destination) {
  if (!source.open(sourceName)) {
    std::printf("Failed to open file. %s: %s\n", sourceName, std::strerror(source.error()));
    return false;
  }
  if (!destination.open(destinationName)) {
    std::printf("Failed to create output file. %s: %s\n", destinationName,
                std::strerror(destination.error()));
    return false;
  }
  if (destination.sameFileAs(source.descriptor())) {
    std::printf("Source and destination are the same file.\n");
    destination.abandon();
    return false;
  }
  // The console text would be mixed into the data.
  if (destination.receivesStandardOutput()) {
    std::printf(
        "Failed to create output file. %s: It is standard output, where the console text "
        "goes\n",
        destinationName);
    destination.abandon();
    return false;
  }
  return true;
}

}  // namespace kestrel::programs
