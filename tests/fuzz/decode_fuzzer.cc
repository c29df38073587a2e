// libFuzzer target: any bytes, taken as a compressed file, are either
// restored to exactly the header's length or refused with a documented
// status; never a crash, an access outside the file or the output, a leak or
// a hang (a long claimed length over a short stream ends at the stream's end).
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
  const std::string failure = kestrel::fuzz::checkDecoding(data, size, codecs);
  if (!failure.empty()) {
    std::fprintf(stderr, "decode property broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
