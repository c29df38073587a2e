// The operations of SoftExtended under test, each with one comparable result.
//
// Every operation maps its operands to a Result of raw bits, so that an
// implementation and a reference agree only when every bit does: a NaN's
// payload, the sign of a zero, the encoding of a denormal.
#ifndef KESTREL_TESTS_ARITHMETIC_OPERATION_H_
#define KESTREL_TESTS_ARITHMETIC_OPERATION_H_

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "model/soft_extended.h"

namespace kestrel::arithmetic_test {

using model::SoftExtended;

enum class Operation {
  kSum,
  kDifference,
  kProduct,
  kQuotient,
  kCompare,         // all six relations at once
  kToDouble,        // fstp m64
  kRoundToInteger,  // fistp m64 (lrint)
  kFromInt32,
  kFromUint32,
  kFromInt64,
  kFromUint64,
  kFromFloat,
  kFromDouble,
};

struct OperationInfo {
  Operation operation;
  const char* name;
  // Share of a run's operations: the arithmetic the model leans on most
  // gets most of them.
  double share;
};

inline constexpr std::array<OperationInfo, 13> kOperations = {{
    {Operation::kSum, "sum", 0.17},
    {Operation::kDifference, "difference", 0.12},
    {Operation::kProduct, "product", 0.17},
    {Operation::kQuotient, "quotient", 0.15},
    {Operation::kCompare, "compare", 0.08},
    {Operation::kToDouble, "to_double", 0.12},
    {Operation::kRoundToInteger, "round_to_integer", 0.07},
    {Operation::kFromInt32, "from_int32", 0.02},
    {Operation::kFromUint32, "from_uint32", 0.02},
    {Operation::kFromInt64, "from_int64", 0.02},
    {Operation::kFromUint64, "from_uint64", 0.02},
    {Operation::kFromFloat, "from_float", 0.02},
    {Operation::kFromDouble, "from_double", 0.02},
}};

// a and b for the arithmetic and the comparisons, a alone for the
// conversions from the format; bits for the conversions to it (an integer,
// or a binary32 or binary64 encoding, in the low bits).
struct Operands {
  SoftExtended a;
  SoftExtended b;
  std::uint64_t bits = 0;
};

struct Result {
  std::uint64_t low = 0;
  std::uint16_t high = 0;
  friend bool operator==(const Result&, const Result&) = default;
};

inline Result resultOf(SoftExtended x) { return {x.significand(), x.signExponent()}; }
inline Result resultOf(double x) { return {std::bit_cast<std::uint64_t>(x), 0}; }
inline Result resultOf(std::int64_t x) { return {static_cast<std::uint64_t>(x), 0}; }
// Bits 0..5: <, <=, >, >=, ==, !=.
inline Result relationsOf(bool less, bool lessEqual, bool greater, bool greaterEqual, bool equal,
                          bool notEqual) {
  return {static_cast<std::uint64_t>(less | lessEqual << 1 | greater << 2 | greaterEqual << 3 |
                                     equal << 4 | notEqual << 5),
          0};
}

inline Result softResult(Operation operation, const Operands& x) {
  const SoftExtended a = x.a;
  const SoftExtended b = x.b;
  switch (operation) {
    case Operation::kSum: return resultOf(a + b);
    case Operation::kDifference: return resultOf(a - b);
    case Operation::kProduct: return resultOf(a * b);
    case Operation::kQuotient: return resultOf(a / b);
    case Operation::kCompare: return relationsOf(a<b, a <= b, a> b, a >= b, a == b, a != b);
    case Operation::kToDouble: return resultOf(static_cast<double>(a));
    case Operation::kRoundToInteger: return resultOf(model::roundToNearestInteger(a));
    case Operation::kFromInt32:
      return resultOf(SoftExtended(static_cast<std::int32_t>(static_cast<std::uint32_t>(x.bits))));
    case Operation::kFromUint32: return resultOf(SoftExtended(static_cast<std::uint32_t>(x.bits)));
    case Operation::kFromInt64: return resultOf(SoftExtended(static_cast<std::int64_t>(x.bits)));
    case Operation::kFromUint64: return resultOf(SoftExtended(x.bits));
    case Operation::kFromFloat:
      return resultOf(SoftExtended(std::bit_cast<float>(static_cast<std::uint32_t>(x.bits))));
    case Operation::kFromDouble: return resultOf(SoftExtended(std::bit_cast<double>(x.bits)));
  }
  return {};
}

std::string describe(Operation operation, const Operands& x);
std::string describe(const Result& r);

}  // namespace kestrel::arithmetic_test

#endif  // KESTREL_TESTS_ARITHMETIC_OPERATION_H_
