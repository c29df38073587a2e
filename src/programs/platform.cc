// Platform layer for Linux (POSIX).
#include "programs/platform.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace kestrel::programs {

namespace {

// A signal handler can reach only process-wide state; these are the pieces.
const char* volatile interruptPath = nullptr;
volatile int interruptMessageFd = STDOUT_FILENO;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signalNumber) {
  const char* path = interruptPath;
  if (path != nullptr) unlink(path);
  static const char kMessage[] = "\nInterrupted.\n";
  ssize_t ignored = write(interruptMessageFd, kMessage, sizeof kMessage - 1);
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

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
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

void armInterruptCleanup(const char* path) {
  interruptPath = path;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int s : kCleanupSignals) sigaction(s, &action, nullptr);
}

void disarmInterruptCleanup() { interruptPath = nullptr; }

void setInterruptMessageDescriptor(int fd) { interruptMessageFd = fd; }

void holdInterrupts() {
  const sigset_t set = cleanupSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseInterrupts() {
  const sigset_t set = cleanupSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kestrel::programs
