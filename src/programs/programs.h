// The programs: kestrel and kestrel_d over an arithmetic variant, and kes.
#ifndef KESTREL_PROGRAMS_PROGRAMS_H_
#define KESTREL_PROGRAMS_PROGRAMS_H_

#include <type_traits>

#include "kestrel.h"
#include "model/arithmetic.h"

namespace kestrel::programs {

// The library's name for the variant a fixed program was built for.
template <class Variant>
constexpr int apiVariant() {
  return std::is_same_v<Variant, model::ExtendedPrecision> ? KESTREL_VARIANT_EXTENDED
                                                           : KESTREL_VARIANT_DOUBLE;
}

// Each returns the process exit status: 0 for a finished run or the usage
// text, 1 for every failure, after its one-line message.
template <class Variant>
int runEncoder(int argc, const char* const* argv);

template <class Variant>
int runDecoder(int argc, const char* const* argv);

// kes and unkes, which hold both variants. Returns 0 on success and for
// the help and version texts, 1 if an error occurred, 2 if only warnings
// did.
int runKes(int argc, char** argv);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_PROGRAMS_H_
