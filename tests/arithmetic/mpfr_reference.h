// MPFR as a second reference for SoftExtended: 64-bit precision, round to
// nearest, with the x87 format's exponent range and denormals.
#ifndef KESTREL_TESTS_ARITHMETIC_MPFR_REFERENCE_H_
#define KESTREL_TESTS_ARITHMETIC_MPFR_REFERENCE_H_

#include "arithmetic/operation.h"

namespace kestrel::arithmetic_test {

// Sets MPFR's exponent range for its lifetime (MPFR keeps it per thread)
// and restores it after; one at a time per thread.
class MpfrReference {
 public:
  MpfrReference();
  ~MpfrReference();
  MpfrReference(const MpfrReference&) = delete;
  MpfrReference& operator=(const MpfrReference&) = delete;

  // The result of `operation` on finite operands; false, and nothing in
  // `out`, when an operand is a NaN, an infinity or unsupported, whose
  // handling is the x87 unit's own business and not a number's.
  bool result(Operation operation, const Operands& x, Result& out);

 private:
  struct State;
  State* state_;
};

}  // namespace kestrel::arithmetic_test

#endif  // KESTREL_TESTS_ARITHMETIC_MPFR_REFERENCE_H_
