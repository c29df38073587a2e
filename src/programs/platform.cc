// Platform layer for Linux (POSIX).
#include "programs/platform.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace kestrel::programs {

namespace {

// A signal handler can reach only process-wide state; this is the one piece.
struct InterruptState {
  const char* volatile path = nullptr;
  volatile sig_atomic_t removeFile = 0;
};
InterruptState interruptState;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signalNumber) {
  const char* path = interruptState.path;
  if (path != nullptr && interruptState.removeFile != 0) unlink(path);
  static const char kMessage[] = "\nInterrupted.\n";
  ssize_t ignored = write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kCleanupSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

std::uint32_t tickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool setExtendedPrecisionMode() {
#if defined(__x86_64__) || defined(__i386__)
  const std::uint16_t word = 0x137F;
  __asm__ volatile("fldcw %0" : : "m"(word));
  return true;
#else
  return false;
#endif
}

std::uint16_t extendedControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
#else
  return 0;
#endif
}

bool sameFile(int fdA, int fdB) {
  struct stat a {};
  struct stat b {};
  if (fstat(fdA, &a) != 0 || fstat(fdB, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void armInterruptCleanup(const char* path, bool removeOnInterrupt) {
  interruptState.path = path;
  interruptState.removeFile = removeOnInterrupt ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int s : kCleanupSignals) sigaction(s, &action, nullptr);
}

void disarmInterruptCleanup() {
  interruptState.removeFile = 0;
  interruptState.path = nullptr;
}

InterruptHold::InterruptHold() {
  const sigset_t set = cleanupSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

InterruptHold::~InterruptHold() {
  const sigset_t set = cleanupSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace kestrel::programs
