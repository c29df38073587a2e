// Arithmetic variants: the one place that names them.
//
// The estimator and the order credit are written once over a `Variant`:
//   ExtendedPrecision  works in x87 `long double` (64-bit significand), the
//                      variant of the plain-named programs, x86 only;
//   DoublePrecision    works in IEEE binary64 throughout and takes the trust
//                      factor through a reciprocal; portable to any IEEE host.
// Values the model stores are binary64 in both. The two variants round
// differently now and then, so a file decodes only with its own variant.
#ifndef KESTREL_MODEL_ARITHMETIC_H_
#define KESTREL_MODEL_ARITHMETIC_H_

#include <limits>

namespace kestrel::model {

struct ExtendedPrecision {
  using Working = long double;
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

// A host whose working type has another significand would silently write
// files that no other build can read; refuse to build such a variant.
template <class Variant>
constexpr bool kVariantSupported =
    std::numeric_limits<typename Variant::Working>::digits == Variant::kSignificandBits;

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ARITHMETIC_H_
