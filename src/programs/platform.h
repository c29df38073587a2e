// Platform layer: the few operating-system services the programs need.
//
// A millisecond tick counter that wraps at 32 bits, the machine's memory,
// and what happens to an unfinished destination when the run is interrupted.
#ifndef KESTREL_PROGRAMS_PLATFORM_H_
#define KESTREL_PROGRAMS_PLATFORM_H_

#include <cstdint>

namespace kestrel::programs {

// What every program does first: opens /dev/null on whichever of
// descriptors 0, 1 and 2 is closed, so that no file it opens later becomes
// its standard input or output (opened the wrong way round, so that reading
// or writing the stream fails), and notes which interrupts the process
// inherited as ignored (they stay ignored). False when /dev/null can't be
// opened.
bool prepareProcess();

// Milliseconds of a monotonic clock, modulo 2^32.
std::uint32_t tickCount();

// The machine's physical memory in bytes, or 0 when the system won't say.
std::uint64_t physicalMemoryBytes();

// Interrupts: SIGINT, SIGTERM and SIGHUP.
//
// armInterruptCleanup installs their handler, except for a signal ignored
// when the process started (nohup): it removes `path` (unless null), prints
// "Interrupted." and ends the process with the signal. path
// must stay valid until the next arm or disarm. disarmInterruptCleanup
// leaves the handler in place with nothing to remove. The handler's path is
// the one process-wide state of the programs, with the descriptor the
// message goes to: a signal handler can reach nothing else.
void armInterruptCleanup(const char* path);
void disarmInterruptCleanup();
// Where the handler prints "Interrupted.": standard output unless changed,
// set once at the start of a program whose console is standard error.
void setInterruptMessageDescriptor(int fd);

// Holds interrupts back until released; a held signal takes effect then, and
// one still held when the process exits is dropped.
void holdInterrupts();
void releaseInterrupts();

// holdInterrupts for the life of the object, then releaseInterrupts.
class InterruptHold {
 public:
  InterruptHold() { holdInterrupts(); }
  ~InterruptHold() { releaseInterrupts(); }
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// SIGXFSZ ignored: a write beyond the file-size limit fails with EFBIG, an
// error the run reports, instead of ending the process.
void ignoreFileSizeSignal();

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_PLATFORM_H_
