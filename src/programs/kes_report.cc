// kes's messages on standard error.
#include "programs/kes_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "programs/console.h"

namespace kestrel::programs {

// Builds kes's messages and the texts they contain. Errors and warnings set their flag first and
// print only if the quiet count allows, so silence does not hide a failure from the flags. A
// report that is keeping stores its lines, and another report's replay() later prints them and
// takes over the flags, so they come out in one block.
void KesReport::print(const std::string& file, const std::string& text) {
  std::string line = std::string(programName_) + ": ";
  if (!file.empty()) line += file + ": ";
  line += text + "\n";
  if (keeping_) {
    kept_.push_back(std::move(line));
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

// Prints straight to standard error, even if this report is itself keeping, and leaves the other's
// lines in place, so a second call would print them again.
void KesReport::replay(const KesReport& other) {
  for (const std::string& line : other.kept_) std::fputs(line.c_str(), stderr);
  errors_ = errors_ || other.errors_;
  warnings_ = warnings_ || other.warnings_;
}

void KesReport::error(const std::string& file, const std::string& reason) {
  errors_ = true;
  if (quiet_ < 2) print(file, reason);
}

void KesReport::error(const std::string& reason) { error("", reason); }

void KesReport::warning(const std::string& file, const std::string& reason) {
  warnings_ = true;
  if (quiet_ < 1) print(file, reason);
}

void KesReport::info(const std::string& file, const std::string& text) {
  if (verbose_ > 0) print(file, text);
}

// Rounds up: 1,048,577 bytes give 2 MiB, and 0 gives 0.
std::string mibText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

std::string reasonFor(std::int64_t code) {
  // The same words as kestrel and kestrel_d, less the full stop.
  std::string reason = messageFor(code);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

std::string reasonFor(FileStatus status, int error) {
  switch (status) {
    case FileStatus::kReadFailed: return std::string("Read error: ") + std::strerror(error);
    case FileStatus::kWriteFailed: return std::string("Write error: ") + std::strerror(error);
    case FileStatus::kCloseFailed: return std::string("Close error: ") + std::strerror(error);
    default: break;
  }
  std::string reason = messageFor(status);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

std::string withThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three: 1234567 gets one
    // with 6 and with 3 left. The test of i keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string ratioText(std::uint64_t compressed, std::uint64_t original) {
  if (original == 0) return "--";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(compressed) / static_cast<double>(original));
  return text;
}

}  // namespace kestrel::programs
