// libFuzzer target: any data, under settings taken from its first bytes
// (maxOrder 0..1024, a budget of 0 or 1 MiB that the data can exhaust),
// compresses and restores to itself in both arithmetic variants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_properties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrel::fuzz::prepareFloatingPoint();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer gives the target no object to hold state in: one set of codecs
  // serves every input of the process, which keeps the models' memory.
  static kestrel::fuzz::FuzzCodecs codecs;
  const std::string failure = kestrel::fuzz::checkRoundTrip(data, size, codecs);
  if (!failure.empty()) {
    std::fprintf(stderr, "round-trip property broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
