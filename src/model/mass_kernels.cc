// MassKernels: portable, SSE2 and AVX2 forms of the same pass.
#include "model/mass_kernels.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/extended_weights.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Gates the SSE2 and AVX2 forms and their entries in the kernel list; on other processors the
// portable kernel is the only one built.
#define KESTREL_X86_KERNELS 1
#endif

namespace kestrel::model {

namespace {

// Adding and taking away 2^52 rounds a value in [0, 2^51) to an integer,
// ties to even, in the default rounding mode.
constexpr double kRoundingShift = 4503599627370496.0;  // 2^52
// Upper limit in totalUsable: infinity lies above it, and a not-a-number fails both comparisons
// there, so either one makes the total unusable.
constexpr double kLargestFinite = 1.7976931348623157e308;

// Every term is a count times a weight, both finite and not negative, and
// the total holds every mass: when it is finite and positive, so is every
// mass, and no value is not a number.
bool totalUsable(double total) { return total > 0.0 && total <= kLargestFinite; }

// Every value y is at most 2^22 + 2: the masses' share of the total is at
// most 1, up to roundings far below 2^-22.
constexpr double kLargestValue = kMassTarget + 2.0;

// Each value's distance from its rounded self is at most the largest such
// distance, and its bound at most the largest value's: when the two
// together stay below one half, every value is clear of its boundaries.
bool clearOfBoundaries(double largestDistance, double relativeBound) {
  // With a relative bound of 1e-9 the second term is about 0.0042: a largest distance of 0.3
  // passes, one of 0.498 does not. An exact tie, at distance 0.5, never passes, so the way ties
  // round cannot decide an accepted table.
  return largestDistance + kLargestValue * relativeBound < 0.5;
}

// recip x (h x q) with h = ((m - d) x o x recip + 1, not below 0) / (o + 1)
// (1 without diversity) and q = (k + r) x (1 / (c1 + k)).
void binaryWeightsPortable(const WeightInputs* inputs, std::uint32_t n, bool diversity,
                           double* weight, double* storedRecip) {
  for (std::uint32_t j = 0; j < n; ++j) {
    const WeightInputs& x = inputs[j];
    const double recip = 1.0 / static_cast<double>(x.c1);
    double h = 1.0;
    if (diversity) {
      // Both counts become doubles before the subtraction, so a child count above the capped count
      // gives a negative h0 and not a wrapped integer.
      double h0 = static_cast<double>(x.cappedC1) - static_cast<double>(x.childCount);
      h0 = h0 * x.strength;
      h0 = h0 * recip;
      h0 = h0 + 1.0;
      // The negated test also sends a not-a-number to 0, as the mask in binaryWeightsAvx2 does.
      // With capped count 1, child count 3, strength 4 and c1 = 4, h0 is -2 x 4 x 0.25 + 1 = -1
      // and becomes 0.
      if (!(h0 >= 0.0)) h0 = 0.0;
      h = h0 / (x.strength + 1.0);
    }
    const double inverse = 1.0 / (static_cast<double>(x.c1) + x.prior);
    // Multiplying by the rounded inverse is not the same as dividing once: the last bit can
    // differ. binaryWeightsAvx2 takes the same steps in the same order, so a change to this chain
    // has to be made in both.
    const double q = (x.prior + static_cast<double>(x.winCount)) * inverse;
    // Example with diversity: c1 and capped count 4, child count 1, strength 1, prior 1, win count
    // 2. Then h = (3 x 1 x 0.25 + 1) / 2 = 0.875, q = 3 x 0.2 = 0.6, and the weight is 0.25 x
    // 0.525 = 0.13125.
    weight[j] = recip * (h * q);
    storedRecip[j] = recip;
  }
}

void extendedWeightsPortable(const WeightInputs* inputs, std::uint32_t n, bool diversity,
                             double* weight, double* storedRecip) {
  for (std::uint32_t j = 0; j < n; ++j) {
    if (!internal::certifiedExtendedWeight(inputs[j], diversity, weight[j], storedRecip[j])) {
      // A not-a-number marks a declined context, for the caller to compute in the variant's own
      // arithmetic. If one were carried into the terms, the total would be a not-a-number too and
      // the frequencies pass would return false.
      weight[j] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

// Deep contexts mostly have one child each, and along a run the same one:
// their terms are summed in a register before they meet the value's mass, so
// the additions do not wait on memory at every context. Any grouping of a
// value's terms is within the bound.
struct PendingTerm {
  double sum = 0.0;
  std::uint32_t symbol = 0;  // 0 with a sum of 0: flushing it changes nothing

  // Counts 3 and 5 of one symbol with weights 0.5 and 0.25 gather here as 1.5 + 1.25 = 2.75 and
  // reach added in one addition, when another symbol arrives or at the flush.
  void add(std::uint32_t word, double weight, double* added) {
    const std::uint32_t s = symbolOf(word);
    const double term = static_cast<double>(countOf(word)) * weight;
    if (s == symbol) {
      sum += term;
      return;
    }
    added[symbol] += sum;
    symbol = s;
    sum = term;
  }
  // Leaves sum as it is, so a second flush would add the same terms again; call it once, after the
  // last add.
  void flush(double* added) const { added[symbol] += sum; }
};

// Adds to what added already holds and clears nothing. The frequencies pass sets the entries back
// to zero as it reads them, which leaves the array ready for the next byte's terms.
void addTermsPortable(const ContextStats* contexts, std::uint32_t n, const double* weight,
                      double* added) {
  PendingTerm pending;
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t* words = contexts[j].words;
    if (contexts[j].wordCount == 1) {
      pending.add(words[0], weight[j], added);
      continue;
    }
    // These terms go straight to added even while pending holds a sum for the same symbol. That
    // loses nothing, because a flush adds to the entry and does not overwrite it.
    for (std::uint32_t t = 0; t < contexts[j].wordCount; ++t) {
      added[symbolOf(words[t])] += static_cast<double>(countOf(words[t])) * weight[j];
    }
  }
  pending.flush(added);
}

// y = scale x added + (scale x floor + 1): the floor's share is one value
// for all 256.
// Adds a dense context's terms into added.
void addDense(double* added, const std::uint32_t* dense, double weight) {
  if (dense == nullptr) return;
  for (int s = 0; s < kAlphabetSize; ++s) added[s] += static_cast<double>(dense[s]) * weight;
}

// Turns the masses into the table and returns whether each rounding is certain within
// relativeBound. The table is filled and added is cleared even when the result is false, so the
// return value has to be checked before the table is used.
bool frequenciesPortable(double* added, const std::uint32_t* dense, double denseWeight,
                         double floor, double relativeBound, FrequencyTable& table) {
  addDense(added, dense, denseWeight);
  // Four running sums here, eight in totalOf and sixteen in totalOfAvx2: the grouping differs, so
  // the kernels' totals may differ in their last bits. relativeBound has to cover that for
  // accepted tables to agree.
  double partial[4] = {0.0, 0.0, 0.0, 0.0};
  for (int s = 0; s < kAlphabetSize; s += 4) {
    for (int k = 0; k < 4; ++k) partial[k] = partial[k] + added[s + k];
  }
  const double total =
      ((partial[0] + partial[1]) + (partial[2] + partial[3])) + floor * kAlphabetSize;
  const bool usable = totalUsable(total);
  // A total of zero skips the division; each y is then 1 and the function returns false.
  const double scale = usable ? kMassTarget / total : 0.0;
  // With total 2 and floor 2^-10, scale is 2097152 and base is 2048 + 1 = 2049. A symbol with
  // added 0.5 gets y = 1048576 + 2049 = 1050625, and one without terms gets 2049.
  const double base = scale * floor + 1.0;
  double largestDistance = 0.0;
  std::int32_t sum = 0;
  std::int32_t best = 0;
  int mps = 0;
  for (int s = 0; s < kAlphabetSize; ++s) {
    const double y = scale * added[s] + base;
    added[s] = 0.0;
    // Depends on the additions being carried out as written. Compiler options that let
    // floating-point sums be regrouped could reduce this to y, and the distance below would then
    // be 0 for each value.
    const double rounded = (y + kRoundingShift) - kRoundingShift;
    // fmax drops a not-a-number operand, so such a value would not show in the distance; the
    // usable test is what catches it.
    largestDistance = std::fmax(largestDistance, std::fabs(y - rounded));
    const auto f = static_cast<std::int32_t>(rounded);
    table.freq[static_cast<std::size_t>(s)] = f;
    // The y values add up to about 2^22 + 256 and rounding moves each by at most one half, so the
    // sum stays near 4194560 +- 128, far inside 32 bits.
    sum += f;
    // The strict comparison keeps the lowest symbol on a tie. The vector kernels get the same
    // answer by searching the finished table from its low end.
    if (f > best) {
      best = f;
      mps = s;
    }
  }
  table.sum = sum;
  table.mps = static_cast<std::uint8_t>(mps);
  table.mpsFreq = best;
  return usable && clearOfBoundaries(largestDistance, relativeBound);
}

#if defined(KESTREL_X86_KERNELS)

// The first s with freq[s] == value; one exists.
int firstEqualSse2(const std::int32_t* freq, std::int32_t value) {
  const __m128i wanted = _mm_set1_epi32(value);
  // There is no end test: the loop stops only because the value is in the table, so the caller
  // must pass a frequency taken from it.
  for (int s = 0;; s += 4) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + s));
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(f, wanted)));
    // Bit i stands for lane i, so the lowest set bit is the earliest match: s = 64 with bits
    // 0b0100 gives 66.
    if (bits != 0) return s + __builtin_ctz(static_cast<unsigned>(bits));
  }
}

double largestOf(__m128d v) { return _mm_cvtsd_f64(_mm_max_sd(v, _mm_unpackhi_pd(v, v))); }
double sumOf(__m128d v) { return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v))); }

// Takes two words a step and leaves an odd last word to the scalar line, so nothing past words +
// count is read.
inline void addContextSse2(const std::uint32_t* words, std::uint32_t count, double weight,
                           double* added) {
  const __m128d w = _mm_set1_pd(weight);
  std::uint32_t t = 0;
  for (; t + 2 <= count; t += 2) {
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + t));
    const __m128d terms = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_epi32(pair, kCountShift)), w);
    double* a0 = added + symbolOf(words[t]);
    double* a1 = added + symbolOf(words[t + 1]);
    _mm_store_sd(a0, _mm_add_sd(_mm_load_sd(a0), terms));
    // The second entry is loaded only after the first has been stored. If both words named one
    // symbol, loading the two together would lose the first term.
    _mm_store_sd(a1, _mm_add_sd(_mm_load_sd(a1), _mm_unpackhi_pd(terms, terms)));
  }
  if (t < count) added[symbolOf(words[t])] += static_cast<double>(countOf(words[t])) * weight;
}

// Single-word contexts gather in pending as in the portable form; only contexts with several words
// use the vector loop.
void addTermsSse2(const ContextStats* contexts, std::uint32_t n, const double* weight,
                  double* added) {
  PendingTerm pending;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (contexts[j].wordCount == 1) {
      pending.add(contexts[j].words[0], weight[j], added);
    } else {
      addContextSse2(contexts[j].words, contexts[j].wordCount, weight[j], added);
    }
  }
  pending.flush(added);
}

// The loads are aligned, so added must start on a 16-byte boundary. The floor counts once per
// symbol, and since 256 is a power of two that product adds no rounding.
double totalOf(const double* added, double floor) {
  __m128d p0 = _mm_setzero_pd();
  __m128d p1 = _mm_setzero_pd();
  __m128d p2 = _mm_setzero_pd();
  __m128d p3 = _mm_setzero_pd();
  for (int s = 0; s < kAlphabetSize; s += 8) {
    p0 = _mm_add_pd(p0, _mm_load_pd(added + s));
    p1 = _mm_add_pd(p1, _mm_load_pd(added + s + 2));
    p2 = _mm_add_pd(p2, _mm_load_pd(added + s + 4));
    p3 = _mm_add_pd(p3, _mm_load_pd(added + s + 6));
  }
  const __m128d pairs = _mm_add_pd(_mm_add_pd(p0, p1), _mm_add_pd(p2, p3));
  return _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs))) + floor * kAlphabetSize;
}

bool frequenciesSse2(double* added, const std::uint32_t* dense, double denseWeight, double floor,
                     double relativeBound, FrequencyTable& table) {
  // Has to come before totalOf: the dense terms are part of the total that sets the scale.
  addDense(added, dense, denseWeight);
  const double total = totalOf(added, floor);
  const bool usable = totalUsable(total);
  const double scaleValue = usable ? kMassTarget / total : 0.0;
  const __m128d scale = _mm_set1_pd(scaleValue);
  const __m128d base = _mm_set1_pd(scaleValue * floor + 1.0);
  const __m128d shift = _mm_set1_pd(kRoundingShift);
  // All bits but the sign: the AND with it gives the absolute value.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d zero = _mm_setzero_pd();
  __m128d distance = zero;
  __m128d best = zero;
  __m128d sum = zero;
  for (int s = 0; s < kAlphabetSize; s += 2) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(scale, _mm_load_pd(added + s)), base);
    _mm_store_pd(added + s, zero);
    const __m128d rounded = _mm_sub_pd(_mm_add_pd(y, shift), shift);
    distance = _mm_max_pd(distance, _mm_and_pd(_mm_sub_pd(y, rounded), magnitude));
    // Only the low 64 bits, two frequencies, are stored. The values are already whole numbers, so
    // the truncating conversion changes nothing.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(table.freq.data() + s), _mm_cvttpd_epi32(rounded));
    best = _mm_max_pd(best, rounded);
    // Sum and maximum are kept as doubles. They are whole numbers far below 2^53, so they stay
    // exact and convert exactly after the loop.
    sum = _mm_add_pd(sum, rounded);
  }
  table.sum = static_cast<std::int32_t>(sumOf(sum));
  table.mpsFreq = static_cast<std::int32_t>(largestOf(best));
  // Needs the finished table, since it looks up the position of the maximum found in the loop.
  table.mps = static_cast<std::uint8_t>(firstEqualSse2(table.freq.data(), table.mpsFreq));
  return usable && clearOfBoundaries(largestOf(distance), relativeBound);
}

__attribute__((target("avx2"))) int firstEqualAvx2(const std::int32_t* freq, std::int32_t value) {
  const __m256i wanted = _mm256_set1_epi32(value);
  for (int s = 0;; s += 8) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(freq + s));
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(f, wanted)));
    if (bits != 0) return s + __builtin_ctz(static_cast<unsigned>(bits));
  }
}

__attribute__((target("avx2"))) std::int32_t sumOf(__m256i v) {
  const __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  // 0x4E swaps the two 64-bit halves and 0xB1 below swaps neighbours, so eight lanes fold to four,
  // two and then one. The maximum after this function folds the same way.
  const __m128i y = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  return _mm_cvtsi128_si32(_mm_add_epi32(y, _mm_shuffle_epi32(y, 0xB1)));
}

__attribute__((target("avx2"))) std::int32_t largestOf(__m256i v) {
  const __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i y = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  return _mm_cvtsi128_si32(_mm_max_epi32(y, _mm_shuffle_epi32(y, 0xB1)));
}

// One field of four consecutive inputs, lane 0 the first.
template <class Field>
__attribute__((target("avx2"))) __m256d lanesOf(const WeightInputs* x, Field WeightInputs::*field) {
  // _mm256_set_pd takes its highest lane first, hence x[3] in front. The values become doubles
  // here, before any arithmetic is done on them.
  return _mm256_set_pd(x[3].*field, x[2].*field, x[1].*field, x[0].*field);
}

__attribute__((target("avx2"))) void binaryWeightsAvx2(const WeightInputs* inputs, std::uint32_t n,
                                                       bool diversity, double* weight,
                                                       double* storedRecip) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  // There is no tail loop: n = 5 reads eight inputs and writes eight weights and reciprocals. The
  // three arrays must therefore extend to the next multiple of four, where the portable form
  // touches exactly n.
  for (std::uint32_t j = 0; j < n; j += 4) {
    const WeightInputs* x = inputs + j;
    const __m256d c1 = lanesOf(x, &WeightInputs::c1);
    const __m256d prior = lanesOf(x, &WeightInputs::prior);
    const __m256d wins = lanesOf(x, &WeightInputs::winCount);
    const __m256d recip = _mm256_div_pd(one, c1);
    __m256d h = one;
    if (diversity) {
      const __m256d capped = lanesOf(x, &WeightInputs::cappedC1);
      const __m256d d = lanesOf(x, &WeightInputs::childCount);
      const __m256d o = lanesOf(x, &WeightInputs::strength);
      __m256d h0 = _mm256_sub_pd(capped, d);
      h0 = _mm256_mul_pd(h0, o);
      h0 = _mm256_mul_pd(h0, recip);
      h0 = _mm256_add_pd(h0, one);
      // Not greater than or equal to 0 (a not-a-number included) becomes 0.
      h0 = _mm256_and_pd(h0, _mm256_cmp_pd(h0, zero, _CMP_GE_OQ));
      h = _mm256_div_pd(h0, _mm256_add_pd(o, one));
    }
    const __m256d inverse = _mm256_div_pd(one, _mm256_add_pd(c1, prior));
    const __m256d q = _mm256_mul_pd(_mm256_add_pd(prior, wins), inverse);
    _mm256_storeu_pd(weight + j, _mm256_mul_pd(recip, _mm256_mul_pd(h, q)));
    _mm256_storeu_pd(storedRecip + j, recip);
  }
}

// Double words in four lanes, as certifiedExtendedWeight forms them (its
// comments give the reasons), with fused products for the exact ones.
struct Words4 {
  // The pair stands for the unevaluated sum hi + lo: hi is the rounded value and lo the small part
  // that rounding left out.
  __m256d hi;
  __m256d lo;
};

// Gives the exact sum only when a is at least as large as b in magnitude. With a = 2^53 and b = 1,
// s rounds to 2^53, s - a is 0 and lo keeps the lost 1.
__attribute__((target("avx2,fma"))) Words4 fastTwoSum4(__m256d a, __m256d b) {
  const __m256d s = _mm256_add_pd(a, b);
  return {s, _mm256_sub_pd(b, _mm256_sub_pd(s, a))};
}

// Exact in whichever order the magnitudes come, at the cost of three more operations. It is needed
// where a sum may cancel or its larger term is not known beforehand.
__attribute__((target("avx2,fma"))) Words4 twoSum4(__m256d a, __m256d b) {
  const __m256d s = _mm256_add_pd(a, b);
  const __m256d bb = _mm256_sub_pd(s, a);
  return {s, _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb))};
}

__attribute__((target("avx2,fma"))) Words4 twoProduct4(__m256d a, __m256d b) {
  const __m256d p = _mm256_mul_pd(a, b);
  // The fused operation rounds once, so it returns what p lost. A separate multiplication and
  // subtraction would give 0.
  return {p, _mm256_fmsub_pd(a, b, p)};
}

// x times the binary64 y.
__attribute__((target("avx2,fma"))) Words4 times4(Words4 x, __m256d y) {
  const Words4 p = twoProduct4(x.hi, y);
  return fastTwoSum4(p.hi, _mm256_fmadd_pd(x.lo, y, p.lo));
}

// Long division in two steps: q1 is the quotient of the leading parts, what remains of x after y x
// q1 is formed in double words, and q2 is that remainder over y.hi. q2 is tiny beside q1, so the
// fast sum is enough.
__attribute__((target("avx2,fma"))) Words4 over4(Words4 x, Words4 y) {
  const __m256d q1 = _mm256_div_pd(x.hi, y.hi);
  const Words4 p = times4(y, q1);
  // x.hi and p.hi nearly cancel, so the digits that matter are in the low parts, which the next
  // line gathers.
  const Words4 r = twoSum4(x.hi, _mm256_sub_pd(_mm256_setzero_pd(), p.hi));
  const __m256d rest = _mm256_add_pd(r.lo, _mm256_sub_pd(x.lo, p.lo));
  const __m256d q2 = _mm256_div_pd(_mm256_add_pd(r.hi, rest), y.hi);
  return fastTwoSum4(q1, q2);
}

// The distance from hi to the binary64 midpoint on lo's side: half a unit,
// or a quarter below a power of two.
__attribute__((target("avx2,fma"))) __m256d toMidpoint4(__m256d hi, __m256d lo) {
  const __m256d exponentBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
  // Keeping only the exponent bits gives the power of two at or below hi, for hi positive and
  // normal. For 1.5 that is 1 and half a unit is 2^-53; for hi = 1 with lo negative the midpoint
  // below is only 2^-54 away.
  const __m256d binade = _mm256_and_pd(hi, exponentBits);
  const __m256d halfUnit = _mm256_mul_pd(binade, _mm256_set1_pd(0x1p-53));
  const __m256d quarter = _mm256_and_pd(_mm256_cmp_pd(lo, _mm256_setzero_pd(), _CMP_LT_OQ),
                                        _mm256_cmp_pd(hi, binade, _CMP_EQ_OQ));
  return _mm256_blendv_pd(halfUnit, _mm256_mul_pd(halfUnit, _mm256_set1_pd(0.5)), quarter);
}

// Each lane is judged by itself in fine: a declined lane becomes a not-a-number and its neighbours
// keep their weights. Like binaryWeightsAvx2, it works on whole groups of four inputs and outputs.
__attribute__((target("avx2,fma"))) void extendedWeightsAvx2(const WeightInputs* inputs,
                                                             std::uint32_t n, bool diversity,
                                                             double* weight, double* storedRecip) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d smallestNormal = _mm256_set1_pd(std::numeric_limits<double>::min());
  const __m256d notANumber = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
  for (std::uint32_t j = 0; j < n; j += 4) {
    const WeightInputs* x = inputs + j;
    const __m256d c1 = lanesOf(x, &WeightInputs::c1);
    const __m256d prior = lanesOf(x, &WeightInputs::prior);
    const __m256d wins = lanesOf(x, &WeightInputs::winCount);

    const __m256d recip = _mm256_div_pd(one, c1);
    const Words4 p = twoProduct4(recip, c1);
    // The remainder 1 - recip x c1, whose sign tells on which side of recip the real reciprocal
    // lies. For c1 = 3 it is 2^-54, so 1/3 lies above recip.
    const __m256d e = _mm256_sub_pd(_mm256_sub_pd(one, p.hi), p.lo);
    // The remainder is c1 times the distance from recip to 1/c1, so the room is scaled by c1 as
    // well, which avoids a division. The 2^-63 term allows for the extended step's own rounding.
    // For c1 = 3 the room is just under 1.5 x 2^-54, and 2^-54 passes.
    const __m256d recipRoom =
        _mm256_mul_pd(_mm256_fnmadd_pd(_mm256_set1_pd(0x1p-63), recip, toMidpoint4(recip, e)), c1);
    __m256d fine = _mm256_cmp_pd(_mm256_and_pd(e, magnitude), recipRoom, _CMP_LT_OQ);

    const __m256d trustNumerator = _mm256_add_pd(prior, wins);
    const __m256d trustDenominator = _mm256_add_pd(c1, prior);
    // A zero numerator makes the weight exactly 0. That case is kept apart because the midpoint
    // test further down accepts only values from the smallest normal number up.
    __m256d zeroWeight = _mm256_cmp_pd(trustNumerator, zero, _CMP_EQ_OQ);
    __m256d kappa = zero;
    Words4 numerator{trustNumerator, zero};
    Words4 denominator;
    if (diversity) {
      const __m256d capped = lanesOf(x, &WeightInputs::cappedC1);
      const __m256d d = lanesOf(x, &WeightInputs::childCount);
      const __m256d o = lanesOf(x, &WeightInputs::strength);
      const __m256d a1 = _mm256_mul_pd(_mm256_sub_pd(capped, d), o);
      const Words4 s = twoSum4(a1, c1);
      // The chain becomes one fraction: h is s / (c1 x (o + 1)) with s = (m - d) x o + c1, so the
      // weight is s x (k + r) / (c1 x c1 x (o + 1) x (c1 + k)). With c1 = m = 4, d = o = k = 1 and
      // r = 2 that is 7 x 3 / (16 x 2 x 5) = 0.13125.
      const __m256d sMagnitude = _mm256_and_pd(s.hi, magnitude);
      // kappa <= 2^20 and s not 0; kappa itself only where that holds.
      fine = _mm256_and_pd(
          fine, _mm256_cmp_pd(_mm256_and_pd(a1, magnitude),
                              _mm256_mul_pd(sMagnitude, _mm256_set1_pd(0x1p20)), _CMP_LE_OQ));
      fine = _mm256_and_pd(fine, _mm256_cmp_pd(sMagnitude, zero, _CMP_GT_OQ));
      // Measures how much cancellation in s magnifies earlier roundings. With c1 = 4, a1 = 3 gives
      // 3/7, while a1 = -3 leaves s = 1 and gives 3.
      kappa = _mm256_div_pd(_mm256_and_pd(a1, magnitude), sMagnitude);
      // A negative s means h is cut to 0 and the weight is exactly 0. The kappa limit keeps s far
      // enough from 0 for its sign to be certain in the 64-bit chain as well.
      zeroWeight = _mm256_or_pd(zeroWeight, _mm256_cmp_pd(s.hi, zero, _CMP_LT_OQ));
      const Words4 product = twoProduct4(s.hi, trustNumerator);
      numerator = fastTwoSum4(product.hi, _mm256_fmadd_pd(s.lo, trustNumerator, product.lo));
      denominator =
          times4(twoProduct4(_mm256_mul_pd(c1, c1), _mm256_add_pd(o, one)), trustDenominator);
    } else {
      // Without diversity h is 1 and the fraction is (k + r) / (c1 x (c1 + k)), so kappa stays 0.
      denominator = twoProduct4(c1, trustDenominator);
    }
    const Words4 w = over4(numerator, denominator);
    // The relative bound is (8 + 4 x kappa) x 2^-64: 2^-61 without cancellation, and 20 x 2^-64
    // for a kappa of 3.
    const __m256d bound = _mm256_mul_pd(
        _mm256_fmadd_pd(_mm256_set1_pd(4.0), kappa, _mm256_set1_pd(8.0)), _mm256_set1_pd(0x1p-64));
    // The real value lies |lo| from hi towards the nearer midpoint, so this is the distance still
    // left. For hi = 1.5 and kappa 0 it must exceed 1.5 x 2^-61, out of a half unit of 2^-53.
    const __m256d room = _mm256_sub_pd(toMidpoint4(w.hi, w.lo), _mm256_and_pd(w.lo, magnitude));
    const __m256d clear = _mm256_and_pd(_mm256_cmp_pd(room, _mm256_mul_pd(bound, w.hi), _CMP_GT_OQ),
                                        _mm256_cmp_pd(w.hi, smallestNormal, _CMP_GE_OQ));
    // The reciprocal's test still applies to a zero weight, because storedRecip is vouched for by
    // the same result.
    fine = _mm256_and_pd(fine, _mm256_or_pd(zeroWeight, clear));
    const __m256d value = _mm256_andnot_pd(zeroWeight, w.hi);
    _mm256_storeu_pd(weight + j, _mm256_blendv_pd(notANumber, value, fine));
    // Written for declined lanes too, so it counts as vouched for only where the weight is a
    // number.
    _mm256_storeu_pd(storedRecip + j, recip);
  }
}

__attribute__((target("avx2"))) inline void addContextAvx2(const std::uint32_t* words,
                                                           std::uint32_t count, double weight,
                                                           double* added) {
  const __m256d w = _mm256_set1_pd(weight);
  std::uint32_t t = 0;
  for (; t + 4 <= count; t += 4) {
    const __m128i quad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + t));
    const __m256d terms = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(quad, kCountShift)), w);
    const __m128d low = _mm256_castpd256_pd128(terms);
    const __m128d high = _mm256_extractf128_pd(terms, 1);
    double* a0 = added + symbolOf(words[t]);
    double* a1 = added + symbolOf(words[t + 1]);
    double* a2 = added + symbolOf(words[t + 2]);
    double* a3 = added + symbolOf(words[t + 3]);
    // One load and store after another, so a symbol that occurs twice among the four words
    // receives both terms.
    _mm_store_sd(a0, _mm_add_sd(_mm_load_sd(a0), low));
    _mm_store_sd(a1, _mm_add_sd(_mm_load_sd(a1), _mm_unpackhi_pd(low, low)));
    _mm_store_sd(a2, _mm_add_sd(_mm_load_sd(a2), high));
    _mm_store_sd(a3, _mm_add_sd(_mm_load_sd(a3), _mm_unpackhi_pd(high, high)));
  }
  for (; t < count; ++t) {
    added[symbolOf(words[t])] += static_cast<double>(countOf(words[t])) * weight;
  }
}

__attribute__((target("avx2"))) void addTermsAvx2(const ContextStats* contexts, std::uint32_t n,
                                                  const double* weight, double* added) {
  PendingTerm pending;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (contexts[j].wordCount == 1) {
      pending.add(contexts[j].words[0], weight[j], added);
    } else {
      addContextAvx2(contexts[j].words, contexts[j].wordCount, weight[j], added);
    }
  }
  pending.flush(added);
}

// Unlike the SSE2 form, this does not fold the dense terms into added first: it includes them in
// the total, and frequenciesAvx2 applies them per symbol later. Both arrays must be 32-byte
// aligned.
__attribute__((target("avx2"))) double totalOfAvx2(const double* added, const std::uint32_t* dense,
                                                   double denseWeight, double floor) {
  __m256d p0 = _mm256_setzero_pd();
  __m256d p1 = _mm256_setzero_pd();
  __m256d p2 = _mm256_setzero_pd();
  __m256d p3 = _mm256_setzero_pd();
  for (int s = 0; s < kAlphabetSize; s += 16) {
    p0 = _mm256_add_pd(p0, _mm256_load_pd(added + s));
    p1 = _mm256_add_pd(p1, _mm256_load_pd(added + s + 4));
    p2 = _mm256_add_pd(p2, _mm256_load_pd(added + s + 8));
    p3 = _mm256_add_pd(p3, _mm256_load_pd(added + s + 12));
  }
  const __m256d quads = _mm256_add_pd(_mm256_add_pd(p0, p1), _mm256_add_pd(p2, p3));
  const __m128d pairs = _mm_add_pd(_mm256_castpd256_pd128(quads), _mm256_extractf128_pd(quads, 1));
  double total = _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
  if (dense != nullptr) {
    // The counts add up exactly (below 2^32), then take the weight once.
    __m256i c0 = _mm256_setzero_si256();
    __m256i c1 = _mm256_setzero_si256();
    for (int s = 0; s < kAlphabetSize; s += 8) {
      const __m256i counts = _mm256_load_si256(reinterpret_cast<const __m256i*>(dense + s));
      // The counts are widened to 64 bits before they are added, so a lane cannot overflow.
      c0 = _mm256_add_epi64(c0, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(counts)));
      c1 = _mm256_add_epi64(c1, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(counts, 1)));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(c0, c1));
    const std::uint64_t counts = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    total += static_cast<double>(counts) * denseWeight;
  }
  return total + floor * kAlphabetSize;
}

__attribute__((target("avx2"))) bool frequenciesAvx2(double* added, const std::uint32_t* dense,
                                                     double denseWeight, double floor,
                                                     double relativeBound, FrequencyTable& table) {
  // Stands in for an absent dense context, so the main loop needs no null test.
  alignas(32) static constexpr std::uint32_t kNoCounts[kAlphabetSize] = {};
  const std::uint32_t* counts = dense != nullptr ? dense : kNoCounts;
  const __m256d weight = _mm256_set1_pd(denseWeight);
  const double total = totalOfAvx2(added, dense, denseWeight, floor);
  const bool usable = totalUsable(total);
  const double scaleValue = usable ? kMassTarget / total : 0.0;
  const __m256d scale = _mm256_set1_pd(scaleValue);
  const __m256d base = _mm256_set1_pd(scaleValue * floor + 1.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d zero = _mm256_setzero_pd();
  // Values no context touched, whole blocks of eight of them at a time, all
  // take the floor's value; its distance counts once, whether used or not.
  const __m256d floorRounded = _mm256_round_pd(base, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m128i floorFreq4 = _mm256_cvttpd_epi32(floorRounded);
  const __m256i floorFreq = _mm256_set_m128i(floorFreq4, floorFreq4);
  __m256d distance = _mm256_and_pd(_mm256_sub_pd(base, floorRounded), magnitude);
  __m256i best = _mm256_setzero_si256();
  __m256i sum = _mm256_setzero_si256();
  for (int s = 0; s < kAlphabetSize; s += 8) {
    const __m256d a0 = _mm256_load_pd(added + s);
    const __m256d a1 = _mm256_load_pd(added + s + 4);
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(counts + s));
    // Zero only when eight masses and eight counts are all zero bits. Then y would equal base, and
    // the ready floorFreq is what the full calculation would give.
    const __m256i bits = _mm256_or_si256(_mm256_castpd_si256(_mm256_or_pd(a0, a1)), c);
    __m256i f;
    if (_mm256_testz_si256(bits, bits)) {
      f = floorFreq;
    } else {
      // Counts below 2^24 convert exactly, as signed numbers.
      const __m256d m0 =
          _mm256_add_pd(a0, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(c)), weight));
      const __m256d m1 = _mm256_add_pd(
          a1, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(c, 1)), weight));
      const __m256d y0 = _mm256_add_pd(_mm256_mul_pd(scale, m0), base);
      const __m256d y1 = _mm256_add_pd(_mm256_mul_pd(scale, m1), base);
      // Blocks that took the short path need no clearing, since their entries are already zero.
      _mm256_store_pd(added + s, zero);
      _mm256_store_pd(added + s + 4, zero);
      const __m256d r0 = _mm256_round_pd(y0, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m256d r1 = _mm256_round_pd(y1, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      distance = _mm256_max_pd(distance, _mm256_and_pd(_mm256_sub_pd(y0, r0), magnitude));
      distance = _mm256_max_pd(distance, _mm256_and_pd(_mm256_sub_pd(y1, r1), magnitude));
      // _mm256_set_m128i takes its upper half first, so r0 ends up as the first four frequencies.
      f = _mm256_set_m128i(_mm256_cvttpd_epi32(r1), _mm256_cvttpd_epi32(r0));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(table.freq.data() + s), f);
    sum = _mm256_add_epi32(sum, f);
    best = _mm256_max_epi32(best, f);
  }
  table.sum = sumOf(sum);
  table.mpsFreq = largestOf(best);
  table.mps = static_cast<std::uint8_t>(firstEqualAvx2(table.freq.data(), table.mpsFreq));
  const __m128d distance2 =
      _mm_max_pd(_mm256_castpd256_pd128(distance), _mm256_extractf128_pd(distance, 1));
  return usable && clearOfBoundaries(largestOf(distance2), relativeBound);
}

#endif  // KESTREL_X86_KERNELS

constexpr MassKernel kPortable{"portable", binaryWeightsPortable, extendedWeightsPortable,
                               false,      addTermsPortable,      frequenciesPortable};
#if defined(KESTREL_X86_KERNELS)
// Only the terms and the frequencies have SSE2 forms; the weights come from the portable
// functions.
constexpr MassKernel kSse2{"sse2", binaryWeightsPortable, extendedWeightsPortable,
                           false,  addTermsSse2,          frequenciesSse2};
constexpr MassKernel kAvx2{"avx2", binaryWeightsAvx2, extendedWeightsAvx2,
                           true,   addTermsAvx2,      frequenciesAvx2};
#endif

struct KernelList {
  // Room for exactly the portable, SSE2 and AVX2 kernels; another one needs a larger array.
  const MassKernel* kernels[3];
  std::size_t size;
};

KernelList findUsableKernels() {
  // Portable goes first and the widest kernel last. bestMassKernel takes the last entry, so the
  // order of the additions decides which kernel is chosen.
  KernelList list{{&kPortable}, 1};
#if defined(KESTREL_X86_KERNELS)
  list.kernels[list.size++] = &kSse2;  // every x86-64 processor has it
  __builtin_cpu_init();
  // Every processor with AVX2 has fused multiply-add too; the extended
  // weights use it.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    list.kernels[list.size++] = &kAvx2;
  }
#endif
  return list;
}

const KernelList& usableKernels() {
  // Built on the first call and kept, so the processor is examined once, and the initialization is
  // thread-safe.
  static const KernelList list = findUsableKernels();
  return list;
}

}  // namespace

std::span<const MassKernel* const> usableMassKernels() {
  const KernelList& list = usableKernels();
  // The span refers to the static list, so it stays valid after the call returns.
  return {list.kernels, list.size};
}

const MassKernel& bestMassKernel() {
  const KernelList& list = usableKernels();
  // The portable kernel is present on any processor, so size is at least 1 and the index is in
  // range.
  return *list.kernels[list.size - 1];
}

}  // namespace kestrel::model
