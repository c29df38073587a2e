// kestrel_d on files the encoder never writes, made by cutting and editing
// real compressed files: each ends with one clear line and status 1, and no
// output is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

constexpr const char* kTooShort = "Not a compressed file: shorter than 20 bytes.";
constexpr const char* kBadHeader =
    "Not a compressed file: its header holds settings no encoder writes.";
constexpr const char* kBeyond =
    "Compressed file is damaged: its header claims more data than it holds.";
constexpr const char* kEndsEarly = "Compressed file is damaged: its data ends early.";
constexpr const char* kDamaged = "Compressed file is damaged: its data is inconsistent.";
constexpr const char* kTrailing = "Compressed file is damaged: bytes follow the end of its data.";

struct DamageCase {
  const char* name;
  bool fromEmptyInput;  // damage the 20-byte file of an empty input instead
  std::function<void(std::string&)> damage;
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

const DamageCase kDamageCases[] = {
    {"NoBytes", false, [](std::string& f) { f.clear(); }, kTooShort},
    {"OneByte", false, [](std::string& f) { f.resize(1); }, kTooShort},
    {"HeaderOnly", false, [](std::string& f) { f.resize(12); }, kTooShort},
    {"NineteenBytes", false, [](std::string& f) { f.resize(19); }, kTooShort},
    {"EmptyInputLessOneByte", true, [](std::string& f) { f.pop_back(); }, kTooShort},
    {"MaxOrderAboveLimit", false, [](std::string& f) { setHeaderWord(f, 1, 1025); }, kBadHeader},
    {"MaxOrderAllOnes", false, [](std::string& f) { setHeaderWord(f, 1, 0xFFFFFFFFu); },
     kBadHeader},
    {"DictionaryAboveLimit", false, [](std::string& f) { setHeaderWord(f, 2, 4096); }, kBadHeader},
    {"DictionaryAllOnes", false, [](std::string& f) { setHeaderWord(f, 2, 0xFFFFFFFFu); },
     kBadHeader},
    {"LengthTwoGibibytes", false, [](std::string& f) { setHeaderWord(f, 0, 0x80000000u); },
     kBadHeader},
    {"LengthAllOnes", false, [](std::string& f) { setHeaderWord(f, 0, 0xFFFFFFFFu); }, kBadHeader},
    {"LastByteCut", false, [](std::string& f) { f.pop_back(); }, kEndsEarly},
    {"FlushCut", false, [](std::string& f) { f.resize(f.size() - 8); }, kEndsEarly},
    {"HalfCut", false, [](std::string& f) { f.resize(f.size() / 2); }, kEndsEarly},
    // 20,000 bytes claimed; 20 bytes restore 11,336 at most.
    {"CodedDataCutToItsStart", false, [](std::string& f) { f.resize(20); }, kBeyond},
    {"LengthBeyondWhatTheFileHolds", false,
     [](std::string& f) { setHeaderWord(f, 0, 0x7FFFFFFFu); }, kBeyond},
    {"EmptyInputClaimsOneByte", true, [](std::string& f) { setHeaderWord(f, 0, 1); }, kEndsEarly},
    {"OneTrailingByte", false, [](std::string& f) { f += 'x'; }, kTrailing},
    {"TrailingZeros", false, [](std::string& f) { f.append(8, '\0'); }, kTrailing},
    {"EmptyInputPlusOneByte", true, [](std::string& f) { f += '\0'; }, kTrailing},
    {"LengthZeroOnLongerData", false, [](std::string& f) { setHeaderWord(f, 0, 0); }, kTrailing},
};

// Runs the decoder on `file` into a new destination and into an existing
// one: status 1, one of `messages` as the last line, neither file written.
class DecoderRefusalTest : public ProgramTest {
 protected:
  void expectRefused(const Variant& variant, const std::string& file,
                     const std::vector<std::string>& messages) {
    writeFile("in.ari", file);
    const std::string old = randomBytes(3000);
    writeFile("kept", old);
    // Settings and progress may come before the message, nothing else.
    const std::regex shape(
        R"(Harrier Demo v2\.02\(3c\+sse\), Encoder [^\n]*\n)"
        R"(Usage: kestrel_d \[<source>\] \[<destination>\]\n)"
        R"((Tree Node size = 16\nModel MaxOrder = \d+\nDictionarySize = \d+M\n)?)"
        R"((\rInp=\d+ Out=\d+ M\d+ O\d+   )*\n?[^\n\r]+\n)");
    for (const char* destination : {"out", "kept"}) {
      SCOPED_TRACE(destination);
      const RunResult r = runIn(variant.decoder, {"in.ari", destination});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(std::find(messages.begin(), messages.end(), lastLine(r.out)), messages.end())
          << r.out;
      EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(listing(), (std::vector<std::string>{"in.ari", "kept"}));
      EXPECT_EQ(readFile("kept"), old);
    }
  }
};

class DecoderDamagedFileTest
    : public DecoderRefusalTest,
      public ::testing::WithParamInterface<std::tuple<Variant, DamageCase>> {};

TEST_P(DecoderDamagedFileTest, IsRefusedWithItsMessage) {
  const Variant& variant = std::get<0>(GetParam());
  const DamageCase& c = std::get<1>(GetParam());
  std::string file = compress(variant, c.fromEmptyInput ? std::string() : sampleText(20000));
  c.damage(file);
  expectRefused(variant, file, {c.message});
}

class DecoderDamagedLengthTest : public DecoderRefusalTest,
                                 public ::testing::WithParamInterface<Variant> {};

// A header that claims one byte more than was coded. When that byte decodes
// as a hit needing no further input, position and overrun look clean; only
// the coder's final value shows it (0 after a genuine flush).
TEST_P(DecoderDamagedLengthTest, OneByteMoreThanCodedIsRefused) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::string file = compress(GetParam(), sampleText(20000, seed));
    setHeaderWord(file, 0, headerWord(file, 0) + 1);
    expectRefused(GetParam(), file, {kEndsEarly, kDamaged});
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, DecoderDamagedLengthTest, ::testing::ValuesIn(allVariants()),
                         variantName);

INSTANTIATE_TEST_SUITE_P(Table, DecoderDamagedFileTest,
                         ::testing::Combine(::testing::ValuesIn(allVariants()),
                                            ::testing::ValuesIn(kDamageCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Variant, DamageCase>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace kestrel::programs::testing
