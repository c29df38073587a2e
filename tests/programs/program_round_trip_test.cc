// Files through both binaries and back, in each arithmetic variant.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

class ProgramRoundTripTest : public ProgramTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(ProgramRoundTripTest, MixedDataComesBackExactly) {
  std::string source = sampleText(60000);
  source += randomBytes(20000);
  source += std::string(5000, '\0');
  source += sampleText(20000, 7);
  writeFile("in", source);

  const RunResult encoded = runIn(GetParam().encoder, {"in", "in.ari"});
  ASSERT_EQ(encoded.exitCode, 0) << encoded.out;
  EXPECT_LT(readFile("in.ari").size(), source.size());
  const RunResult decoded = runIn(GetParam().decoder, {"in.ari", "out"});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  EXPECT_EQ(readFile("out"), source);
}

// Twice the input is less than the header and the flush for tiny inputs,
// and bytes the model can't predict come out longer than they went in.
TEST_P(ProgramRoundTripTest, OutputOutgrowsTwiceTheInput) {
  for (const std::size_t size : {1u, 2u, 5u, 9u, 64u, 4096u}) {
    SCOPED_TRACE(size);
    const std::string source = randomBytes(size, static_cast<std::uint32_t>(size));
    const std::string file = compress(GetParam(), source);
    EXPECT_GT(file.size(), size);
    if (size < 10) {
      EXPECT_GT(file.size(), 2 * size);
    }
    EXPECT_EQ(restore(GetParam(), file), source);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, ProgramRoundTripTest, ::testing::ValuesIn(allVariants()),
                         variantName);

}  // namespace
}  // namespace kestrel::programs::testing
