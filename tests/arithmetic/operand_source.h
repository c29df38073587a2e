// Operands for the differential tests of SoftExtended: a seeded stream that
// mixes random encodings, values of the kind the model computes, and cases
// built to sit on or beside a rounding boundary.
//
// The stream depends on the seed alone, not on the host: it draws only
// integers and builds values with SoftExtended, so every platform tests the
// same operands.
#ifndef KESTREL_TESTS_ARITHMETIC_OPERAND_SOURCE_H_
#define KESTREL_TESTS_ARITHMETIC_OPERAND_SOURCE_H_

#include <cstdint>

#include "arithmetic/operation.h"

namespace kestrel::arithmetic_test {

class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed);

  // The next operands for `operation`, from one of its families, chosen at
  // random.
  Operands next(Operation operation);

 private:
  // xoshiro256**: fast, and the same numbers everywhere.
  std::uint64_t bits();
  std::uint64_t below(std::uint64_t n);  // 0 <= r < n, n > 0
  int between(int low, int high);        // low <= r <= high
  bool coin() { return (bits() >> 63) != 0; }

  // Significands.
  std::uint64_t normalSignificand() { return bits() | SoftExtended::kIntegerBit; }
  std::uint64_t runs();                // a few runs of equal bits
  std::uint64_t widthBits(int width);  // exactly `width` bits wide, width in 1..64

  // Values. Several draws for one value go through a braced list, which
  // C++ evaluates in order (the arguments of a call it does not), so that
  // every compiler draws the same operands.
  struct Encoding {
    int exponentField;
    std::uint64_t significand;
    bool negative;
  };
  struct Significands {
    std::uint64_t a;
    std::uint64_t b;
    int resultField;  // where the operation's result should land
  };
  SoftExtended value(const Encoding& e);
  SoftExtended denormal();
  SoftExtended randomEncoding();
  SoftExtended partnerOfNaN(SoftExtended nan);
  SoftExtended normalNear(int exponentField, int spread);
  SoftExtended count();  // a tree count, 1..2^24, small ones likelier
  double weight();       // a stored context weight
  SoftExtended term();   // a count times a weight
  double mass();         // a stored mass: floor plus terms
  SoftExtended total();  // a sum of 256 masses

  Operands sumOperands();
  Operands productOperands();
  Operands quotientOperands();
  Operands compareOperands();
  SoftExtended toDoubleOperand();
  SoftExtended roundToIntegerOperand();
  std::uint64_t integerBits(int maxWidth);
  std::uint64_t binaryBits(int exponentBits, int fractionBits);

  std::uint64_t state_[4];
};

}  // namespace kestrel::arithmetic_test

#endif  // KESTREL_TESTS_ARITHMETIC_OPERAND_SOURCE_H_
