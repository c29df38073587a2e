// Printing operands and results for the reports of a difference.
#include "arithmetic/operation.h"

#include <cstdio>

namespace kestrel::arithmetic_test {

namespace {

std::string hex(SoftExtended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.signExponent(),
                static_cast<unsigned long long>(x.significand()));
  return text;
}

std::string hex(std::uint64_t x) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(x));
  return text;
}

}  // namespace

std::string describe(Operation operation, const Operands& x) {
  switch (operation) {
    case Operation::kSum:
    case Operation::kDifference:
    case Operation::kProduct:
    case Operation::kQuotient:
    case Operation::kCompare: return hex(x.a) + ", " + hex(x.b);
    case Operation::kToDouble:
    case Operation::kRoundToInteger: return hex(x.a);
    // The conversions to the format print all 64 bits, though the 32-bit ones read only the low
    // half.
    default: return hex(x.bits);
  }
}

// Results without a high part print it as 0000: comparing equal numbers sets bits 1, 3 and 4,
// giving 0000:000000000000001a.
std::string describe(const Result& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", r.high, static_cast<unsigned long long>(r.low));
  return text;
}

}  // namespace kestrel::arithmetic_test
