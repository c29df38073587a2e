// Golden files: compressed files made once and kept. A change that moves the
// encoder and the decoder together passes every round trip and yet leaves
// every stored file unreadable; these tests catch it. Each file must restore
// to its source, and the source must compress to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/codec.h"
#include "format/header.h"
#include "golden_cases.h"
#include "golden_properties.h"
#include "model/arithmetic.h"

namespace kestrel::golden {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened fails the running test but does not stop it: the function goes on
// and returns an empty vector. checkGoldenFile therefore asserts that what it read is not empty.
Bytes readGolden(const std::string& name) {
  const std::string path = std::string(KESTREL_GOLDEN_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "no " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fills in just the two settings a golden case fixes; the other header fields keep their defaults.
format::CompressedHeader settingsOf(const GoldenCase& c) {
  format::CompressedHeader settings;
  settings.maxOrder = c.maxOrder;
  settings.dictionarySize = c.dictionarySize;
  return settings;
}

// Variant picks both the arithmetic and, through kName, which stored file is read. A failed ASSERT
// returns from this function only, which is enough because the test body does nothing after the
// call.
template <class Variant>
void checkGoldenFile(const GoldenCase& c) {
  const Bytes source = readGolden(c.source);
  const Bytes file = readGolden(goldenFileName(c, Variant::kName));
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(file.empty());

  format::ByteBuffer restored;
  format::CompressedHeader header;
  ASSERT_EQ(format::decompress<Variant>(file.data(), file.size(), restored, header),
            format::Status::kOk);
  // The settings come back from the stored header, so a table entry that no longer matches its
  // file is caught here.
  EXPECT_EQ(header.maxOrder, c.maxOrder);
  EXPECT_EQ(header.dictionarySize, c.dictionarySize);
  // Has to stop the check on a mismatch: std::equal below reads source.size() bytes from
  // restored.data.
  ASSERT_EQ(restored.size, source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), restored.data.get()))
      << "restores to other bytes than its source";

  Bytes compressed;
  ASSERT_EQ(format::compress<Variant>(source.data(), source.size(), settingsOf(c), compressed),
            format::Status::kOk);
  ASSERT_EQ(compressed.size(), file.size());
  // Compared inside EXPECT_TRUE so that a mismatch prints one line and not both byte vectors.
  EXPECT_TRUE(compressed == file) << "the source compresses to other bytes";
}

struct GoldenParam {
  GoldenCase c;
  bool extended;
};

class GoldenFileTest : public ::testing::TestWithParam<GoldenParam> {};

TEST_P(GoldenFileTest, RestoresToItsSourceWhichCompressesToTheSameBytes) {
  if (GetParam().extended) {
    checkGoldenFile<model::ExtendedPrecision>(GetParam().c);
  } else {
    checkGoldenFile<model::DoublePrecision>(GetParam().c);
  }
}

// Two entries per golden case, so the six cases give twelve tests.
std::vector<GoldenParam> allParams() {
  std::vector<GoldenParam> params;
  for (const GoldenCase& c : kGoldenCases) {
    params.push_back({c, true});
    params.push_back({c, false});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenFileTest, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<GoldenParam>& info) {
                           std::string name = std::string(info.param.c.name) + "_" +
                                              (info.param.extended ? "extended" : "double");
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "text-o3-m0" becomes "text_o3_m0_extended".
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// An unknown name records a failure and still returns the first case, because the reference must
// refer to something.
const GoldenCase& caseNamed(const std::string& name) {
  for (const GoldenCase& c : kGoldenCases) {
    if (name == c.name) return c;
  }
  ADD_FAILURE() << "no golden case " << name;
  return kGoldenCases.front();
}

// Without these properties the two files would pin nothing the others don't.
template <class Variant>
void expectGuardFires() {
  const GoldenCase& c = caseNamed("carry");
  Bytes out;
  // A failed model set-up returns a count of 0 and so fails here as well. The comparison that
  // follows ties the count to the stored file: the counting encoder must produce exactly its
  // bytes.
  EXPECT_GE(encodeCountingGuards<Variant>(readGolden(c.source), settingsOf(c), out), 2u);
  EXPECT_TRUE(out == readGolden(goldenFileName(c, Variant::kName)));
}

TEST(GoldenPropertyTest, CarryGuardFiresInBothVariants) {
  expectGuardFires<model::ExtendedPrecision>();
  expectGuardFires<model::DoublePrecision>();
}

TEST(GoldenPropertyTest, NodeBudgetRunsOutInsideAnUpdate) {
  const GoldenCase& c = caseNamed("budget-m1");
  EXPECT_TRUE(budgetRunsOutMidWalk(readGolden(c.source), c.maxOrder, c.dictionarySize));
}

}  // namespace
}  // namespace kestrel::golden
