// MassKernels: the certified estimator's passes over the 256 masses, once
// per instruction set, chosen at run time.
//
// A kernel adds each context's terms (child count x weight) to the masses,
// in binary64, and then, given the floor, which with what was added makes
// each value's mass, totals the masses in any order, scales each to 2^22,
// adds 1 and rounds the value to the nearest integer, and vouches for its
// table or declines:
// it declines when some value y lies within relativeBound x y of a rounding
// boundary (an odd multiple of 1/2), where the exact arithmetic might round
// it the other way, or when the total is not a positive finite number.
// relativeBound is the certified estimator's bound on how far each y can be
// from the exact one (docs/performance.md derives it). So every kernel
// either gives the exact table or none, and no result depends on which
// kernel ran.
#ifndef KESTREL_MODEL_MASS_KERNELS_H_
#define KESTREL_MODEL_MASS_KERNELS_H_

#include <cstdint>
#include <span>

#include "model/active_view.h"
#include "model/frequency_table.h"

namespace kestrel::model {

// One mixed context's weight as its place in the tables gives it: count - 1,
// that count capped for the diversity factor, childCount, winCount, the
// prior and the diversity strength (binary32 values, widened exactly).
struct WeightInputs {
  std::int32_t c1;
  std::int32_t cappedC1;
  std::int32_t childCount;
  std::int32_t winCount;
  double prior;
  double strength;
};

struct MassKernel {
  const char* name;
  // The double variant's weights and stored recips, operation for operation
  // as it computes them (so the same bits, however many at once), of n
  // contexts with c1 >= 1; diversity: 3 or more contexts are mixed. The
  // arrays may be read and written up to the next multiple of 4 entries.
  void (*binaryWeights)(const WeightInputs* inputs, std::uint32_t n, bool diversity, double* weight,
                        double* storedRecip);
  // The extended variant's weights and stored recips of the same inputs,
  // from double words (model/extended_weights.h): a weight the kernel cannot
  // vouch for is left a NaN, for the caller to compute in the variant's own
  // arithmetic, and its stored recip is then undefined.
  void (*extendedWeights)(const WeightInputs* inputs, std::uint32_t n, bool diversity,
                          double* weight, double* storedRecip);
  // Whether extendedWeights takes several lanes at once: only then is it
  // faster than the x87 unit's own chain (about 5 ns a weight against 10,
  // where one lane takes about 60).
  bool extendedWeightsInLanes;
  // added[symbol] += count x weight[j] for each child of each of the n
  // contexts (at most one child per symbol in a context).
  void (*addTerms)(const ContextStats* contexts, std::uint32_t n, const double* weight,
                   double* added);
  // added: 256 values, 32-byte aligned; the kernel leaves them all 0, ready
  // for the next byte, whatever it returns. dense, if not null: a context's
  // 256 child counts by symbol, whose terms (count x denseWeight) belong to
  // the masses too and are not in added. Returns true with freq, sum, mps
  // and mpsFreq filled in, or false (the table is then undefined).
  bool (*frequencies)(double* added, const std::uint32_t* dense, double denseWeight, double floor,
                      double relativeBound, FrequencyTable& table);
};

// Every kernel of this build that this processor can run, the portable one
// first; the tests run each of them.
std::span<const MassKernel* const> usableMassKernels();
// The fastest of them.
const MassKernel& bestMassKernel();

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_MASS_KERNELS_H_
