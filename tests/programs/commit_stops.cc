// The stopping builds' commit point: the process stops itself (SIGSTOP)
// just before and just after the new file takes its name, so that a test
// can look at the files and signal it at exactly those points.
#include <signal.h>

#include "programs/destination_file.h"

namespace kestrel::programs {

void atCommitPoint() { raise(SIGSTOP); }

}  // namespace kestrel::programs
