// make_fuzz_seeds DIR: writes the seed corpora of both fuzz targets to
// DIR/decode and DIR/round_trip, one file per seed.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_properties.h"
#include "fuzz/fuzz_seeds.h"

namespace {

// Stops at the first seed that cannot be written, so a false return may leave the earlier seeds'
// files behind. A file of the same name is replaced, while files of other names already in the
// directory stay.
bool writeAll(const std::filesystem::path& dir, const std::vector<kestrel::fuzz::Seed>& seeds) {
  std::filesystem::create_directories(dir);
  for (const auto& seed : seeds) {
    std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    // A failed open shows up here too, since writing to a stream that did not open leaves it
    // failed.
    if (!out) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir / seed.name).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  kestrel::fuzz::prepareFloatingPoint();
  const std::filesystem::path root = argv[1];
  // The round-trip seeds are not written when the decode seeds fail.
  const bool ok = writeAll(root / "decode", kestrel::fuzz::decodeSeeds()) &&
                  writeAll(root / "round_trip", kestrel::fuzz::roundTripSeeds());
  return ok ? 0 : 1;
}
