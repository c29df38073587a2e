// Seed inputs for the fuzz targets, made by the encoder itself.
//
// decodeSeeds: complete compressed files, both variants, of a few small
// inputs under several settings, so the decoder fuzzer starts from files
// that decode and mutates towards the edges. roundTripSeeds: inputs in the
// round-trip target's layout (settings bytes, then data).
#ifndef KESTREL_TESTS_FUZZ_FUZZ_SEEDS_H_
#define KESTREL_TESTS_FUZZ_FUZZ_SEEDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::fuzz {

struct Seed {
  std::string name;  // usable as a file name
  std::vector<std::uint8_t> bytes;
};

std::vector<Seed> decodeSeeds();
std::vector<Seed> roundTripSeeds();

}  // namespace kestrel::fuzz

#endif  // KESTREL_TESTS_FUZZ_FUZZ_SEEDS_H_
