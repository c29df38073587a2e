// Replays the fuzz targets' properties in the normal build: every input kept
// in tests/fuzz/regressions/<target>/, and every seed the generator makes.
// Each input is handed over in a heap buffer of exactly its size, so the
// sanitizer build catches a read one byte past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "format/codec.h"
#include "fuzz/fuzz_properties.h"
#include "fuzz/fuzz_seeds.h"
#include "model/arithmetic.h"

namespace kestrel::fuzz {
namespace {

struct KeptInput {
  std::string target;  // decode or round_trip
  std::filesystem::path path;
};

void PrintTo(const KeptInput& input, std::ostream* os) {
  *os << input.target << "/" << input.path.filename().string();
}

std::vector<KeptInput> keptInputs() {
  std::vector<KeptInput> inputs;
  for (const char* target : {"decode", "round_trip"}) {
    const std::filesystem::path dir = std::filesystem::path(KESTREL_FUZZ_REGRESSIONS_DIR) / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) inputs.push_back({target, entry.path()});
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const KeptInput& a, const KeptInput& b) { return a.path < b.path; });
  return inputs;
}

// codecs: the ones kept from earlier inputs, as a fuzz target keeps them;
// none for a run on new ones.
std::string checkExact(const std::string& target, const std::vector<std::uint8_t>& bytes,
                       FuzzCodecs* codecs = nullptr) {
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  if (codecs == nullptr) {
    return target == "decode" ? checkDecoding(exact.get(), bytes.size())
                              : checkRoundTrip(exact.get(), bytes.size());
  }
  return target == "decode" ? checkDecoding(exact.get(), bytes.size(), *codecs)
                            : checkRoundTrip(exact.get(), bytes.size(), *codecs);
}

class FuzzReplayTest : public ::testing::TestWithParam<KeptInput> {
 protected:
  static void SetUpTestSuite() { prepareFloatingPoint(); }
};

TEST_P(FuzzReplayTest, KeptInputKeepsItsProperty) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  EXPECT_EQ(checkExact(GetParam().target, bytes), "") << GetParam().path;
}

std::string caseName(const ::testing::TestParamInfo<KeptInput>& info) {
  std::string name = info.param.target + "_" + info.param.path.filename().string();
  std::replace_if(
      name.begin(), name.end(),
      [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzReplayTest, ::testing::ValuesIn(keptInputs()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplayTest);

class FuzzSeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prepareFloatingPoint(); }
};

TEST_F(FuzzSeedTest, EveryDecodeSeedKeepsTheDecodeProperty) {
  // One after another through one set of codecs, as the fuzz target runs
  // them: each run must start from a new model on the kept memory.
  const std::vector<Seed> seeds = decodeSeeds();
  ASSERT_FALSE(seeds.empty());
  FuzzCodecs codecs;
  for (const Seed& seed : seeds) {
    EXPECT_EQ(checkExact("decode", seed.bytes, &codecs), "") << seed.name;
  }
}

// A seed the decoder refused would start the fuzzer far from real files.
TEST_F(FuzzSeedTest, EveryDecodeSeedDecodesWithItsOwnVariant) {
  for (const Seed& seed : decodeSeeds()) {
    format::ByteBuffer out;
    format::CompressedHeader header;
    const format::CodecLimits limits{format::kMaxOriginalLength, kFuzzBlockLimit};
    const bool extended = seed.name.rfind(model::ExtendedPrecision::kName, 0) == 0;
    const format::Status status =
        extended ? format::decompress<model::ExtendedPrecision>(
                       seed.bytes.data(), seed.bytes.size(), out, header, nullptr, limits)
                 : format::decompress<model::DoublePrecision>(seed.bytes.data(), seed.bytes.size(),
                                                              out, header, nullptr, limits);
    EXPECT_EQ(status, format::Status::kOk) << seed.name;
  }
}

TEST_F(FuzzSeedTest, EveryRoundTripSeedKeepsTheRoundTripProperty) {
  const std::vector<Seed> seeds = roundTripSeeds();
  ASSERT_FALSE(seeds.empty());
  FuzzCodecs codecs;
  for (const Seed& seed : seeds) {
    EXPECT_EQ(checkExact("round_trip", seed.bytes, &codecs), "") << seed.name;
  }
}

struct FinalNodeCount : format::ProgressObserver {
  void finished(const format::Progress& progress) override { nodeCount = progress.nodeCount; }
  std::uint32_t nodeCount = 0;
};

// The seed meant to take the model from growth into saturation must do so.
TEST_F(FuzzSeedTest, BudgetSeedFillsItsBudget) {
  int found = 0;
  for (const Seed& seed : decodeSeeds()) {
    if (seed.name.find("fills-budget") == std::string::npos) continue;
    ++found;
    format::ByteBuffer out;
    format::CompressedHeader header;
    FinalNodeCount observer;
    ASSERT_EQ(format::decompress<model::ExtendedPrecision>(
                  seed.bytes.data(), seed.bytes.size(), out, header, &observer,
                  {format::kMaxOriginalLength, kFuzzBlockLimit}),
              format::Status::kOk)
        << seed.name;
    EXPECT_LE(out.size, maxFuzzLength(header.maxOrder)) << seed.name;
    EXPECT_GE(observer.nodeCount, format::nodeBudgetFor(header.dictionarySize)) << seed.name;
  }
  EXPECT_EQ(found, 1);
}

// The seed written with two node blocks must run the decoder, which gets one,
// out of memory: the fuzzer's way into that refusal.
TEST_F(FuzzSeedTest, BlockSeedExhaustsTheDecodersBlock) {
  int found = 0;
  for (const Seed& seed : decodeSeeds()) {
    if (seed.name.find("exhausts-block") == std::string::npos) continue;
    ++found;
    format::ByteBuffer out;
    format::CompressedHeader header;
    ASSERT_EQ(format::readHeader(seed.bytes.data(), seed.bytes.size(), header),
              format::Status::kOk);
    EXPECT_EQ(format::decompress<model::ExtendedPrecision>(
                  seed.bytes.data(), seed.bytes.size(), out, header, nullptr,
                  decodeLimits(header.maxOrder, header.dictionarySize)),
              format::Status::kOutOfMemory)
        << seed.name;
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace kestrel::fuzz
