// Arithmetic variants: the one place that names them.
//
// The estimator and the order credit are written once over a `Variant`:
//   ExtendedPrecision  works with a 64-bit significand, rounding to nearest
//                      even, exactly as the x87 unit under control word
//                      0x137F: on the unit itself (x87 `long double`) on x86,
//                      in software (`SoftExtended`) on every other host and
//                      wherever the build defines KESTREL_SOFT_EXTENDED. The
//                      two give the same bits, so their files are the same;
//   DoublePrecision    works in IEEE binary64 throughout and takes the trust
//                      factor through a reciprocal; portable to any IEEE host.
// Values the model stores are binary64 in both. The two variants round
// differently now and then, so a file decodes only with its own variant.
#ifndef KESTREL_MODEL_ARITHMETIC_H_
#define KESTREL_MODEL_ARITHMETIC_H_

#include <limits>
#include <type_traits>

#include "model/soft_extended.h"

namespace kestrel::model {

struct ExtendedPrecision {
#if defined(KESTREL_SOFT_EXTENDED) || !(defined(__x86_64__) || defined(__i386__))
  using Working = SoftExtended;
#else
  using Working = long double;
#endif
  static constexpr const char* kName = "extended";
  static constexpr int kSignificandBits = 64;
  static constexpr bool kTrustThroughReciprocal = false;
};

struct DoublePrecision {
  using Working = double;
  static constexpr const char* kName = "double";
  static constexpr int kSignificandBits = 53;
  static constexpr bool kTrustThroughReciprocal = true;
};

// Whether the variant computes on the x87 unit, and so needs its control word.
template <class Variant>
constexpr bool kComputesOnX87Unit = std::is_same_v<typename Variant::Working, long double>;

// A host whose working type has another significand would silently write
// files that no other build can read; refuse to build such a variant.
template <class Variant>
constexpr bool kVariantSupported =
    std::numeric_limits<typename Variant::Working>::digits == Variant::kSignificandBits;

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ARITHMETIC_H_
