// The x87 unit as the reference for SoftExtended: each operation done by the
// hardware on long double, under the control word the extended variant runs
// with. x86 and x86-64 only.
#ifndef KESTREL_TESTS_ARITHMETIC_X87_UNIT_H_
#define KESTREL_TESTS_ARITHMETIC_X87_UNIT_H_

#if defined(__x86_64__) || defined(__i386__)
// Test code checks this macro before it names anything declared here. On other processors it stays
// undefined, which #if reads as 0.
#define KESTREL_TEST_HAVE_X87 1

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "arithmetic/operation.h"

namespace kestrel::arithmetic_test {

// The byte copies below are right only for this format, and an x86 target may give long double
// another.
static_assert(std::numeric_limits<long double>::digits == 64, "long double is x87 extended");

constexpr std::uint16_t kExtendedControlWord = 0x137F;

// All exceptions masked, 64-bit significand, round to nearest.
inline void setX87Mode() {
  const std::uint16_t word = kExtendedControlWord;
  // The control word belongs to the thread and stays set after the return, so one call before the
  // first long double operation is enough.
  asm volatile("fldcw %0" : : "m"(word));
}
inline std::uint16_t x87ControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline long double toLongDouble(SoftExtended x) {
  // long double takes up more than ten bytes, so y is zeroed and the copy fills the value part.
  // Copying bytes, with no conversion, keeps NaN payloads and unnormals as they are.
  long double y = 0;
  const auto bytes = x.bytes();
  std::memcpy(&y, bytes.data(), bytes.size());
  return y;
}
inline SoftExtended fromLongDouble(long double y) {
  std::array<std::uint8_t, SoftExtended::kBytes> bytes;
  std::memcpy(bytes.data(), &y, bytes.size());
  return SoftExtended::fromBytes(bytes);
}

// fistp m64, what lrint on long double comes down to.
inline std::int64_t x87RoundToInteger(long double x) {
  std::int64_t r;
  // The operand is on top of the register stack and the instruction pops it, so "st" is listed as
  // clobbered to keep the compiler's view of the stack right. With exceptions masked, a NaN or an
  // out-of-range value stores the int64 minimum.
  asm("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return r;
}

// Needs setX87Mode() to have run. The conversions from integers, float and double read x.bits and
// ignore a and b.
inline Result x87Result(Operation operation, const Operands& x) {
  const long double a = toLongDouble(x.a);
  const long double b = toLongDouble(x.b);
  switch (operation) {
    case Operation::kSum: return resultOf(fromLongDouble(a + b));
    case Operation::kDifference: return resultOf(fromLongDouble(a - b));
    case Operation::kProduct: return resultOf(fromLongDouble(a * b));
    case Operation::kQuotient: return resultOf(fromLongDouble(a / b));
    case Operation::kCompare: return relationsOf(a<b, a <= b, a> b, a >= b, a == b, a != b);
    case Operation::kToDouble: return resultOf(static_cast<double>(a));
    case Operation::kRoundToInteger: return resultOf(x87RoundToInteger(a));
    // Takes the low 32 bits: 0xFFFFFFFF is -1 here and 4294967295 in the unsigned case.
    case Operation::kFromInt32:
      return resultOf(fromLongDouble(
          static_cast<long double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(x.bits)))));
    case Operation::kFromUint32:
      return resultOf(fromLongDouble(static_cast<long double>(static_cast<std::uint32_t>(x.bits))));
    case Operation::kFromInt64:
      return resultOf(fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(x.bits))));
    case Operation::kFromUint64: return resultOf(fromLongDouble(static_cast<long double>(x.bits)));
    case Operation::kFromFloat:
      return resultOf(fromLongDouble(
          static_cast<long double>(std::bit_cast<float>(static_cast<std::uint32_t>(x.bits)))));
    case Operation::kFromDouble:
      return resultOf(fromLongDouble(static_cast<long double>(std::bit_cast<double>(x.bits))));
  }
  return {};
}

}  // namespace kestrel::arithmetic_test

#endif  // x86
#endif  // KESTREL_TESTS_ARITHMETIC_X87_UNIT_H_
