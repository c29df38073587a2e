// The properties the fuzz targets check, as plain functions, so that the
// libFuzzer targets and the replay test in the normal build run the very same
// code on an input.
//
// Each returns an empty string when the property holds for the input, and
// otherwise says what broke. A crash, an out-of-bounds access or a leak
// inside the codec is left to the sanitizers and the fuzzer's own watchdog.
#ifndef KESTREL_TESTS_FUZZ_FUZZ_PROPERTIES_H_
#define KESTREL_TESTS_FUZZ_FUZZ_PROPERTIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "format/codec.h"
#include "model/arithmetic.h"

namespace kestrel::fuzz {

// Longest data either property lets the codec handle, from a budget of work
// per pass. In the sanitizer build a byte costs about 256 visits (the
// estimator's pass over the alphabet) plus 24 per active context (its child
// search, its view entry, its update); the active contexts grow by at most
// one a byte, up to maxOrder (a maxOrder above 1024 counts as 1024).
//   maxFuzzLength: the decoder's cap, and the round trip's when asked for
//     long data: the longest data within kFuzzModelVisits, a pass of some
//     20 ms, but never below maxOrder + 76, so that the active contexts can
//     grow to the clamp (all 1,025 at maxOrder 1024), and at most
//     kMaxFuzzLength. The budget is about the least that lets the data fill
//     the 1 MiB node budget at maxOrder 64 to 256 (two copies of some 1,100
//     to 400 noise bytes) and at 1024; the floor lets data from maxOrder 800
//     up exhaust one node block.
//   quickFuzzLength: the round trip's usual cap, a thirty-second of the work,
//     so that most executions take a millisecond or two.
inline constexpr std::uint32_t kMaxFuzzLength = 1u << 14;
inline constexpr std::uint32_t kFuzzModelVisits = 1u << 22;
inline constexpr std::uint32_t kQuickModelVisits = 1u << 17;
inline constexpr std::uint32_t kVisitsPerContext = 24;
inline constexpr std::uint32_t kClampMargin = 76;
std::uint32_t maxFuzzLength(std::uint32_t maxOrder);
std::uint32_t quickFuzzLength(std::uint32_t maxOrder);

// Node blocks the codec may take: two hold a 1 MiB budget and its overshoot,
// so a header asking for more memory ends in kOutOfMemory instead of taking
// gigabytes.
inline constexpr std::uint32_t kFuzzBlockLimit = 2;
// The decoder's limits for a header's settings: the cap above, and one
// block where the header asks for more than 1 MiB, which data of about
// 87,000 nodes exhausts, where two would take twice the work.
format::CodecLimits decodeLimits(std::uint32_t maxOrder, std::uint32_t dictionarySize);

// The codecs the properties run, one per variant. A fuzz target keeps one
// set for all its inputs, so that the models' memory is obtained once
// rather than for every execution; a call without one makes its own.
struct FuzzCodecs {
  format::Codec<model::ExtendedPrecision> extended;
  format::Codec<model::DoublePrecision> doubled;

  template <class Variant>
  format::Codec<Variant>& of() {
    if constexpr (std::is_same_v<Variant, model::ExtendedPrecision>) {
      return extended;
    } else {
      return doubled;
    }
  }
};

// Decoder property. `file` is taken as a whole compressed file and restored
// with both arithmetic variants, under decodeLimits(). Holds when each run
// returns one of the statuses the decoder documents, a length over the cap
// is refused before anything is decoded, and a kOk run restored exactly the
// header's originalLength bytes with the header's settings within range,
// and compressing those bytes with those settings gives the same file back.
std::string checkDecoding(const std::uint8_t* file, std::size_t size, FuzzCodecs& codecs);
std::string checkDecoding(const std::uint8_t* file, std::size_t size);

// Round-trip property. The first bytes choose the settings (see
// fuzz_properties.cc); the rest is the data. Holds when the data compresses
// and restores to itself in both variants, the file starts with the header
// the settings give, and the stream checks below agree.
std::string checkRoundTrip(const std::uint8_t* input, std::size_t size, FuzzCodecs& codecs);
std::string checkRoundTrip(const std::uint8_t* input, std::size_t size);

// Sets the floating-point modes the model computes in (the library's
// scope) for the rest of the process; the entry points call it once
// before the first input.
void prepareFloatingPoint();

}  // namespace kestrel::fuzz

#endif  // KESTREL_TESTS_FUZZ_FUZZ_PROPERTIES_H_
