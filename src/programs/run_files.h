// The two files of a run: opened and checked before any work, each failure
// reported as its one-line message.
#ifndef KESTREL_PROGRAMS_RUN_FILES_H_
#define KESTREL_PROGRAMS_RUN_FILES_H_

#include "programs/destination_file.h"
#include "programs/file_io.h"

namespace kestrel::programs {

// Opens the source, then the destination, and refuses a destination that is
// the source or where standard output goes. On failure prints the message
// ("Failed to open file. <name>: <reason>", "Failed to create output file.
// <name>: <reason>", "Source and destination are the same file.") and
// returns false with nothing written.
bool openRunFiles(const char* sourceName, const char* destinationName, SourceFile& source,
                  DestinationFile& destination);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_RUN_FILES_H_
