// The encoder's options.
#include "programs/command_line.h"

#include <cstring>

namespace kestrel::programs {

namespace {

unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = lower(static_cast<unsigned char>(*a));
    const unsigned char y = lower(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

std::uint32_t readDecimal(const char* text) {
  while (isBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;  // |INT32_MIN|
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > kLimit - 1) value = kLimit - 1;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

EncoderOptions parseEncoderOptions(int argc, const char* const* argv) {
  EncoderOptions options;
  int index = 1;
  for (; index < argc && argv[index][0] == '/'; ++index) {
    const char* argument = argv[index];
    if (std::strchr(argument + 1, '/') != nullptr) break;  // an absolute path
    const char* s = argument + 1;
    if (compareIgnoringCase(s, "h") < 0) {
      options.outcome = EncoderOptions::Outcome::kUsage;
      return options;
    }
    if (compareIgnoringCase(s, "o") > 0) {
      options.settings.maxOrder = readDecimal(argument + 2);
      if (options.settings.maxOrder > format::kMaxOrder) {
        options.outcome = EncoderOptions::Outcome::kInvalid;
        return options;
      }
    } else if (compareIgnoringCase(s, "m") > 0) {
      options.settings.dictionarySize = readDecimal(argument + 2);
      if (options.settings.dictionarySize > format::kMaxDictionarySize) {
        options.outcome = EncoderOptions::Outcome::kInvalid;
        return options;
      }
    } else {
      options.outcome = EncoderOptions::Outcome::kInvalid;
      return options;
    }
  }
  options.firstFileArgument = index;
  return options;
}

}  // namespace kestrel::programs
