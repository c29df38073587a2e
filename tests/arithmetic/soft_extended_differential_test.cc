// SoftExtended against the x87 unit (on x86) and against MPFR (where found):
// every operation on millions of operands from OperandSource, every bit of
// every result compared.
//
// KESTREL_ARITHMETIC_OPERATIONS sets the operations of one run, shared out
// over the operations by their shares (default 24 million);
// KESTREL_ARITHMETIC_SEED picks the operands (default 1). Each case ends with
// a line "[ counts ] <reference> <operation> <compared> <differences>", which
// scripts/soft_extended_check.sh adds up over its runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "arithmetic/operand_source.h"
#include "arithmetic/operation.h"
#include "arithmetic/x87_unit.h"
#if KESTREL_TEST_HAVE_MPFR
#include "arithmetic/mpfr_reference.h"
#endif

namespace kestrel::arithmetic_test {
namespace {

constexpr std::uint64_t kDefaultOperations = 24'000'000;
constexpr int kReportedDifferences = 8;

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

std::uint64_t operationsOf(const OperationInfo& info) {
  const auto total =
      static_cast<double>(fromEnvironment("KESTREL_ARITHMETIC_OPERATIONS", kDefaultOperations));
  return static_cast<std::uint64_t>(total * info.share);
}

// The same operands for every reference: the seed depends on the run's seed
// and the operation only.
std::uint64_t seedOf(const OperationInfo& info) {
  return fromEnvironment("KESTREL_ARITHMETIC_SEED", 1) * 64 +
         static_cast<std::uint64_t>(info.operation);
}

// reference(operation, operands, result) fills the result and returns true,
// or returns false for operands it does not judge.
template <class Reference>
void compareWith(const char* referenceName, const OperationInfo& info, Reference&& reference) {
  OperandSource source(seedOf(info));
  const std::uint64_t operations = operationsOf(info);
  std::uint64_t compared = 0;
  std::uint64_t differences = 0;
  for (std::uint64_t i = 0; i < operations; ++i) {
    const Operands x = source.next(info.operation);
    Result expected;
    if (!reference(info.operation, x, expected)) continue;
    ++compared;
    const Result actual = softResult(info.operation, x);
    if (actual != expected && ++differences <= kReportedDifferences) {
      ADD_FAILURE() << info.name << "(" << describe(info.operation, x) << "): SoftExtended gives "
                    << describe(actual) << ", " << referenceName << " " << describe(expected);
    }
  }
  std::printf("[ counts ] %s %s %llu %llu\n", referenceName, info.name,
              static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(differences));
  EXPECT_EQ(differences, 0u) << "of " << compared << " operations";
}

std::string nameOf(const ::testing::TestParamInfo<OperationInfo>& info) { return info.param.name; }

#if KESTREL_TEST_HAVE_X87
class SoftExtendedMatchesTheX87Unit : public ::testing::TestWithParam<OperationInfo> {};

TEST_P(SoftExtendedMatchesTheX87Unit, OnEveryOperand) {
  setX87Mode();
  ASSERT_EQ(x87ControlWord(), kExtendedControlWord);
  compareWith("x87", GetParam(), [](Operation operation, const Operands& x, Result& out) {
    out = x87Result(operation, x);
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftExtendedMatchesTheX87Unit,
                         ::testing::ValuesIn(kOperations), nameOf);
#endif

#if KESTREL_TEST_HAVE_MPFR
class SoftExtendedMatchesMpfr : public ::testing::TestWithParam<OperationInfo> {};

TEST_P(SoftExtendedMatchesMpfr, OnEveryFiniteOperand) {
  MpfrReference mpfr;
  compareWith("mpfr", GetParam(), [&](Operation operation, const Operands& x, Result& out) {
    return mpfr.result(operation, x, out);
  });
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftExtendedMatchesMpfr, ::testing::ValuesIn(kOperations),
                         nameOf);
#endif

}  // namespace
}  // namespace kestrel::arithmetic_test
