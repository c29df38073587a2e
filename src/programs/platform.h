// Platform layer: the few operating-system services the programs need.
//
// A millisecond tick counter that wraps at 32 bits, the x87 precision
// setting of the extended variant, same-file detection, and the clean-up of
// a half-made destination when the run is interrupted.
#ifndef KESTREL_PROGRAMS_PLATFORM_H_
#define KESTREL_PROGRAMS_PLATFORM_H_

#include <cstdint>

namespace kestrel::programs {

// Milliseconds of a monotonic clock, modulo 2^32.
std::uint32_t tickCount();

// x87 control word 0x137F: all exceptions masked, 64-bit significand, round
// to nearest. Returns false where there is no x87 unit.
bool setExtendedPrecisionMode();
// The x87 control word now in force; 0 where there is no x87 unit.
std::uint16_t extendedControlWord();

// True when the two open descriptors name the same file (device and inode).
bool sameFile(int fdA, int fdB);

// From now until disarmInterruptCleanup, SIGINT, SIGTERM and SIGHUP remove
// `path` (when removeOnInterrupt), print "Interrupted." and end the process
// with the signal. path must stay valid while armed.
void armInterruptCleanup(const char* path, bool removeOnInterrupt);
void disarmInterruptCleanup();

// Holds SIGINT, SIGTERM and SIGHUP back while an object lives; a held signal
// takes effect when it ends.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_PLATFORM_H_
