// Seed inputs: a few small data sets, compressed by the encoder.
#include "fuzz/fuzz_seeds.h"

#include <algorithm>

#include "format/codec.h"
#include "fuzz/fuzz_properties.h"
#include "model/arithmetic.h"

namespace kestrel::fuzz {

namespace {

struct Sample {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> textSample(std::size_t length) {
  static const char kWords[] =
      "the quick brown fox jumps over the lazy dog while a kestrel hovers above the field and "
      "waits; ";
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i)
    out[i] = static_cast<std::uint8_t>(kWords[i % (sizeof kWords - 1)]);
  return out;
}

// A fixed linear congruential sequence: incompressible, yet the same on
// every run.
std::vector<std::uint8_t> noiseSample(std::size_t length) {
  std::vector<std::uint8_t> out(length);
  std::uint32_t state = 12345;
  for (auto& b : out) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

std::vector<std::uint8_t> twoCopies(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out = bytes;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<Sample> samples() {
  return {
      {"empty", {}},
      {"letter-a", {0x41}},
      {"zero", {0x00}},
      {"one", {0x01}},
      {"text", textSample(1200)},
      {"noise", noiseSample(700)},
      {"zeros", std::vector<std::uint8_t>(2000, 0)},
      {"two-bytes", {0xFF, 0x00}},
  };
}

struct Setting {
  std::uint32_t maxOrder;
  std::uint32_t dictionarySize;
};

constexpr Setting kSettings[] = {{256, 512}, {0, 0}, {1, 0}, {5, 1}, {1024, 1}, {3, 4095}};

template <class Variant>
void addFiles(std::vector<Seed>& seeds) {
  for (const Sample& sample : samples()) {
    for (const Setting& setting : kSettings) {
      format::CompressedHeader header;
      header.maxOrder = setting.maxOrder;
      header.dictionarySize = setting.dictionarySize;
      Seed seed;
      seed.name = std::string(Variant::kName) + "-o" + std::to_string(setting.maxOrder) + "-m" +
                  std::to_string(setting.dictionarySize) + "-" + sample.name;
      // Cut at the decoder's cap, as the round trip cuts its data.
      const format::CodecLimits limits = decodeLimits(setting.maxOrder, setting.dictionarySize);
      const std::size_t length =
          std::min<std::size_t>(sample.bytes.size(), limits.maxOriginalLength);
      if (format::compress<Variant>(sample.bytes.data(), length, header, seed.bytes, nullptr,
                                    limits) == format::Status::kOk) {
        seeds.push_back(std::move(seed));
      }
    }
  }
}

}  // namespace

std::vector<Seed> decodeSeeds() {
  std::vector<Seed> seeds;
  addFiles<model::ExtendedPrecision>(seeds);
  addFiles<model::DoublePrecision>(seeds);
  // A file whose model fills its 1 MiB budget part way through: the second
  // copy of the noise builds a node at every order for each byte.
  format::CompressedHeader header;
  header.maxOrder = 96;
  header.dictionarySize = 1;
  const std::vector<std::uint8_t> budgetData = twoCopies(noiseSample(816));
  Seed budget{"extended-o96-m1-fills-budget-noise", {}};
  if (format::compress<model::ExtendedPrecision>(
          budgetData.data(), budgetData.size(), header, budget.bytes, nullptr,
          decodeLimits(header.maxOrder, header.dictionarySize)) == format::Status::kOk) {
    seeds.push_back(std::move(budget));
  }
  // A file written with two node blocks whose decoding, given the one block
  // the decoder gets for a 2 MiB header, runs out of memory near the end.
  header.maxOrder = 1024;
  header.dictionarySize = 2;
  const std::vector<std::uint8_t> blockData = twoCopies(noiseSample(550));
  Seed block{"extended-o1024-m2-exhausts-block-noise", {}};
  if (format::compress<model::ExtendedPrecision>(
          blockData.data(), blockData.size(), header, block.bytes, nullptr,
          {maxFuzzLength(header.maxOrder), kFuzzBlockLimit}) == format::Status::kOk) {
    seeds.push_back(std::move(block));
  }
  return seeds;
}

std::vector<Seed> roundTripSeeds() {
  struct Head {
    const char* name;
    std::uint8_t bytes[4];  // maxOrder low, high; flags; copies - 1 (see fuzz_properties.cc)
    bool deep;              // slow under the sanitizers: only the small samples
  };
  constexpr Head kHeads[] = {
      {"o0-m0", {0, 0, 0x00, 0}, false},
      {"o5-m0-repeat-edges-double", {5, 0, 0x16, 7}, false},
      {"o3-m1-repeat-starved", {3, 0, 0x0B, 15}, false},
      {"o256-m1-edges", {0x00, 0x01, 0x05, 0}, true},
      {"o1024-m1-long-repeat-starved", {0x00, 0x04, 0x2B, 63}, true},
      {"o1024-m1-long-repeat-edges-double", {0x00, 0x04, 0x37, 255}, true},
  };
  std::vector<Seed> seeds;
  for (const Head& head : kHeads) {
    for (const Sample& sample : samples()) {
      if (head.deep && sample.bytes.size() > 2) continue;
      Seed seed;
      seed.name = std::string(head.name) + "-" + sample.name;
      seed.bytes.assign(head.bytes, head.bytes + 4);
      seed.bytes.insert(seed.bytes.end(), sample.bytes.begin(), sample.bytes.end());
      seeds.push_back(std::move(seed));
    }
  }
  // Two copies of 816 noise bytes under maxOrder 96 fill the 1 MiB budget
  // (65,536 nodes) before the end, so the run crosses from growth into
  // saturation.
  Seed budget{"o96-m1-long-repeat-fills-budget-noise", {96, 0, 0x23, 1}};
  const std::vector<std::uint8_t> noise = noiseSample(816);
  budget.bytes.insert(budget.bytes.end(), noise.begin(), noise.end());
  seeds.push_back(std::move(budget));
  return seeds;
}

}  // namespace kestrel::fuzz
