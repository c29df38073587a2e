// Platform layer for Linux (POSIX).
#include "programs/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>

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

// Which cleanup signals the process was started with ignored, read before
// the first handler is installed.
struct InheritedIgnores {
  bool ignored[std::size(kCleanupSignals)] = {};
  InheritedIgnores() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      struct sigaction current {};
      ignored[i] =
          sigaction(kCleanupSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }
  }
};

const InheritedIgnores& inheritedIgnores() {
  static const InheritedIgnores ignores;
  return ignores;
}

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kCleanupSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool prepareProcess() {
  inheritedIgnores();
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the ones below are open. The
    // direction is the wrong one, so that a run that does use the stream
    // fails instead of reading nothing or writing its data nowhere.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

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

void armInterruptCleanup(const char* path) {
  interruptPath = path;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  const InheritedIgnores& ignores = inheritedIgnores();
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if (!ignores.ignored[i]) sigaction(kCleanupSignals[i], &action, nullptr);
  }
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
