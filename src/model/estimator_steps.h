// Estimator steps: the arithmetic that the symbol estimator, the order
// credit and their plain references (estimateReference,
// creditBestContextReference) have in common, written once so that every
// evaluation takes these steps alike. Each is fixed in order and precision,
// as arithmetic.h describes.
#ifndef KESTREL_MODEL_ESTIMATOR_STEPS_H_
#define KESTREL_MODEL_ESTIMATOR_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/arithmetic.h"
#include "model/frequency_table.h"

namespace kestrel::model::internal {

inline constexpr double kFloorFactor = 0.0009765625;  // 2^-10

// Ties to even (in the default rounding mode for the hardware types).
template <class W>
inline std::int32_t roundToNearest(W y) {
  return static_cast<std::int32_t>(roundToNearestInteger(y));
}

template <class Variant>
double floorMass(std::int32_t escapeCount, std::uint32_t byteIndex) {
  using W = typename Variant::Working;
  const W floorProduct = static_cast<W>(escapeCount) * static_cast<W>(kFloorFactor);
  return static_cast<double>(floorProduct /
                             static_cast<W>(static_cast<std::uint64_t>(byteIndex) + 1));
}

// 2^e for a positive normal x in [2^e, 2^(e+1)).
inline double binadeOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7FF0000000000000u;
  double binade;
  std::memcpy(&binade, &bits, sizeof binade);
  return binade;
}

// The root test: nothing is mixed while root's count - 1 is not positive.
inline bool rootMixes(std::uint32_t rootCount) {
  return static_cast<std::int32_t>(rootCount) - 1 > 0;
}

inline int rowFor(std::uint32_t n) { return n < 9 ? static_cast<int>(n) : 9; }

// Total, scale and the rounded frequencies of the masses, in the variant's
// arithmetic: one accumulator in ascending order, then one value at a time.
template <class Variant>
void frequenciesOf(const double* mass, FrequencyTable& table) {
  using W = typename Variant::Working;
  W massTotal = W(0);
  for (int s = 0; s < kAlphabetSize; ++s) massTotal = massTotal + static_cast<W>(mass[s]);
  const W scale = massTotal > W(0) ? static_cast<W>(kMassTarget) / massTotal : W(0);

  std::int32_t sum = 0;
  std::int32_t best = 0;
  std::uint8_t mps = 0;
  for (int s = 0; s < kAlphabetSize; ++s) {
    const W scaled = scale * static_cast<W>(mass[s]);
    const std::int32_t f = roundToNearest(scaled + W(1));
    table.freq[static_cast<std::size_t>(s)] = f;
    sum += f;
    if (f > best) {
      best = f;
      mps = static_cast<std::uint8_t>(s);
    }
  }
  table.sum = sum;
  table.mps = mps;
  table.mpsFreq = best;
}

// A context's stored 1 / (count - 1), as the order credit reads it; 0 where
// count - 1 is not positive (a wrapped count).
template <class Variant>
double storedRecipOf(std::uint32_t count) {
  using W = typename Variant::Working;
  const std::int32_t c1 = static_cast<std::int32_t>(count) - 1;
  return c1 <= 0 ? 0.0 : static_cast<double>(W(1) / static_cast<W>(c1));
}

}  // namespace kestrel::model::internal

#endif  // KESTREL_MODEL_ESTIMATOR_STEPS_H_
