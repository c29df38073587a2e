// Extended weights without the extended arithmetic: the extended variant's
// weight, stored recip and floor from double-word (about 106-bit) binary64
// arithmetic, vouched for against a bound on how far the 64-bit chain can
// lie from the real value it rounds.
//
// The variant rounds each step to a 64-bit significand and stores the end
// result as binary64. Each function here computes the real value V of that
// chain to about 2^-100, and the 64-bit chain's result E lies within
// bound x V of V (docs/performance.md derives the bounds). When no binary64
// midpoint lies within that distance of V, E rounds to the binary64 that V
// rounds to, which is the answer; otherwise the function declines and the
// caller computes in the variant's own arithmetic. So the result never
// depends on which path ran.
#ifndef KESTREL_MODEL_EXTENDED_WEIGHTS_H_
#define KESTREL_MODEL_EXTENDED_WEIGHTS_H_

#include <cstdint>

#include "model/mass_kernels.h"

namespace kestrel::model::internal {

// The weight recip x (h x q) and the stored recip of one context as the
// extended variant computes them (see binaryWeights for the chain), or
// false. REQUIRES: x.c1 >= 1 and below 2^24, x.winCount below 2^16, prior
// and strength from the tables.
bool certifiedExtendedWeight(const WeightInputs& x, bool diversity, double& weight,
                             double& storedRecip);

// The floor escapeCount x 2^-10 / (byteIndex + 1), or false.
bool certifiedExtendedFloor(std::int32_t escapeCount, std::uint32_t byteIndex, double& floor);

}  // namespace kestrel::model::internal

#endif  // KESTREL_MODEL_EXTENDED_WEIGHTS_H_
