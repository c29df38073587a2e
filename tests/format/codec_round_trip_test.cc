// compress/decompress in memory: settings at their limits, the node budget,
// and generated data of every shape, in both arithmetic variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/codec.h"
#include "format/codec_test_util.h"

namespace kestrel::format {
namespace {

using testing::Bytes;
using testing::settings;

template <class Variant>
class CodecRoundTripTest : public ::testing::Test {};
TYPED_TEST_SUITE(CodecRoundTripTest, testing::Variants, testing::VariantName);

// Enough node blocks for every small input below, far fewer than a 4095 MiB
// budget: the budget must only limit growth, never be allocated up front.
CodecLimits smallInputLimits() {
  CodecLimits limits;
  limits.blockLimit = 8;
  return limits;
}

struct NamedInput {
  std::string name;
  Bytes data;
};

std::vector<NamedInput> smallInputs() {
  std::vector<NamedInput> inputs = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"pseudo text", testing::pseudoText(6000, 1)},
      {"all byte values", testing::allByteValues(2)},
  };
  for (const char* name : {"canterbury/grammar.lsp", "canterbury/xargs.1"}) {
    if (std::optional<Bytes> file = testing::readCorpusFile(name))
      inputs.push_back({name, std::move(*file)});
  }
  return inputs;
}

TYPED_TEST(CodecRoundTripTest, EverySettingRestoresSmallInputs) {
  const std::uint32_t maxOrders[] = {0, 1, 2, 5, 1024};
  const std::uint32_t dictionarySizes[] = {0, 1, 512, 4095};
  for (const NamedInput& input : smallInputs()) {
    for (const std::uint32_t maxOrder : maxOrders) {
      for (const std::uint32_t dictionarySize : dictionarySizes) {
        SCOPED_TRACE(::testing::Message()
                     << input.name << " /o" << maxOrder << " /m" << dictionarySize);
        testing::expectRoundTrip<TypeParam>(input.data, settings(maxOrder, dictionarySize),
                                            smallInputLimits());
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The largest dictionary in one 1 MiB block: fine while the data needs fewer
// than 65,536 nodes.
TYPED_TEST(CodecRoundTripTest, LargestDictionaryTakesOnlyTheBlocksTheDataNeeds) {
  CodecLimits oneBlock;
  oneBlock.blockLimit = 1;
  testing::expectRoundTrip<TypeParam>(testing::pseudoText(4000, 2), settings(256, 4095), oneBlock);
  testing::expectRoundTrip<TypeParam>(testing::pseudoText(4000, 2), settings(1024, 4095), oneBlock);
}

class NodeCountRecorder : public ProgressObserver {
 public:
  void checkpoint(const Progress& progress) override { checkpoints.push_back(progress); }
  void finished(const Progress& progress) override { final = progress; }
  std::vector<Progress> checkpoints;
  Progress final{};
};

TYPED_TEST(CodecRoundTripTest, SmallestBudgetRunsOutPartWayAndStopsGrowth) {
  const Bytes text = testing::pseudoText(100000, 3);
  const Bytes noise = testing::randomBytes(100000, 3);
  const struct {
    const char* name;
    const Bytes& data;
    std::uint32_t maxOrder;
  } cases[] = {{"text /o256", text, 256}, {"text /o1024", text, 1024}, {"random /o5", noise, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeCountRecorder recorder;
    Bytes file;
    ASSERT_EQ(
        compress<TypeParam>(c.data.data(), c.data.size(), settings(c.maxOrder, 1), file, &recorder),
        Status::kOk);

    constexpr std::uint32_t kBudget = 65536;
    std::size_t reached = recorder.checkpoints.size();
    for (std::size_t k = 0; k < recorder.checkpoints.size(); ++k) {
      if (recorder.checkpoints[k].nodeCount >= kBudget) {
        reached = k;
        break;
      }
    }
    ASSERT_LT(reached, recorder.checkpoints.size() * 3 / 4)
        << "the budget should run out well before the end";
    // Saturation starts with the byte after the checkpoint; from then on no
    // node is created.
    const std::uint32_t fixedCount = recorder.checkpoints[reached + 1].nodeCount;
    EXPECT_LE(fixedCount, kBudget + c.maxOrder + 1);
    for (std::size_t k = reached + 1; k < recorder.checkpoints.size(); ++k) {
      ASSERT_EQ(recorder.checkpoints[k].nodeCount, fixedCount) << "checkpoint " << k;
    }
    EXPECT_EQ(recorder.final.nodeCount, fixedCount);

    // Two blocks hold the budget and the overshoot past it.
    CodecLimits twoBlocks;
    twoBlocks.blockLimit = 2;
    Bytes restored;
    ASSERT_EQ(testing::decompressToBytes<TypeParam>(file, restored, twoBlocks), Status::kOk);
    EXPECT_TRUE(restored == c.data);
  }
}

TYPED_TEST(CodecRoundTripTest, ZeroBudgetNeverGrowsTheTree) {
  const Bytes input = testing::pseudoText(20000, 4);
  NodeCountRecorder recorder;
  Bytes file;
  ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), settings(256, 0), file, &recorder),
            Status::kOk);
  EXPECT_EQ(recorder.final.nodeCount, 2u) << "the overflow node and root only";
  Bytes restored;
  ASSERT_EQ(testing::decompressToBytes<TypeParam>(file, restored), Status::kOk);
  EXPECT_TRUE(restored == input);
}

TYPED_TEST(CodecRoundTripTest, GeneratedDataOfEveryShape) {
  const struct {
    const char* name;
    Bytes data;
    CompressedHeader settings;
  } cases[] = {
      {"random bytes", testing::randomBytes(1 << 16, 5), CompressedHeader{}},
      {"random bytes /o1024", testing::randomBytes(1 << 14, 6), settings(1024, 512)},
      {"2 KiB block 16 times", testing::repeatedBlock(2048, 16, 7), CompressedHeader{}},
      {"2 KiB block 8 times /o1024", testing::repeatedBlock(2048, 8, 7), settings(1024, 512)},
      {"300-byte block 200 times /o5", testing::repeatedBlock(300, 200, 8), settings(5, 512)},
      {"all byte values", testing::allByteValues(16), CompressedHeader{}},
      {"all byte values /o0", testing::allByteValues(16), settings(0, 512)},
      {"pseudo text", testing::pseudoText(1 << 17, 9), CompressedHeader{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expectRoundTrip<TypeParam>(c.data, c.settings);
  }
}

// The length goes into a 31-bit header field; the check comes before the
// input is read, so no such buffer is needed here.
TYPED_TEST(CodecRoundTripTest, CompressRefusesTwoGibibytesOrMore) {
  Bytes out;
  EXPECT_EQ(compress<TypeParam>(nullptr, std::size_t{1} << 31, CompressedHeader{}, out),
            Status::kInputTooLarge);
}

// Settings no file may carry are refused before the model is set up: an
// order above 1024 would run past the active contexts.
TYPED_TEST(CodecRoundTripTest, CompressRefusesSettingsOutOfRange) {
  const Bytes input = testing::pseudoText(100, 3);
  for (const CompressedHeader settings :
       {CompressedHeader{0, 1025, 512}, CompressedHeader{0, 256, 4096}}) {
    Bytes out;
    EXPECT_EQ(compress<TypeParam>(input.data(), input.size(), settings, out), Status::kBadHeader);
  }
}

TYPED_TEST(CodecRoundTripTest, CompressReplacesWhatTheOutputHeld) {
  const Bytes input = testing::pseudoText(3000, 10);
  Bytes fresh;
  ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, fresh),
            Status::kOk);
  Bytes reused(100000, 0xCD);
  ASSERT_EQ(compress<TypeParam>(input.data(), input.size(), CompressedHeader{}, reused),
            Status::kOk);
  EXPECT_EQ(reused, fresh);
}

// A Codec keeps its model from run to run; every run must still start from a
// new model: the same files as one-shot runs, whatever ran before, a run
// refused for memory included.
TYPED_TEST(CodecRoundTripTest, CodecRunsOneAfterAnotherAsNewOnes) {
  const Bytes text = testing::pseudoText(30000, 11);
  const Bytes noise = testing::randomBytes(20000, 12);
  const Bytes moreNoise = testing::randomBytes(150000, 13);  // more than a block of tree
  CodecLimits oneBlock;
  oneBlock.blockLimit = 1;
  const struct {
    const Bytes& data;
    CompressedHeader settings;
    CodecLimits limits;
  } runs[] = {{text, settings(256, 512), {}},     {noise, settings(3, 1), {}},
              {text, settings(1024, 0), {}},      {moreNoise, settings(256, 512), oneBlock},
              {text, settings(5, 512), oneBlock}, {noise, settings(256, 512), {}},
              {text, settings(256, 512), {}}};
  Codec<TypeParam> codec;
  int refused = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(::testing::Message()
                 << "/o" << run.settings.maxOrder << " /m" << run.settings.dictionarySize
                 << " blocks " << run.limits.blockLimit);
    Bytes once;
    const Status onceStatus = compress<TypeParam>(run.data.data(), run.data.size(), run.settings,
                                                  once, nullptr, run.limits);
    Bytes file;
    ASSERT_EQ(
        codec.compress(run.data.data(), run.data.size(), run.settings, file, nullptr, run.limits),
        onceStatus);
    if (onceStatus != Status::kOk) {
      ++refused;
      continue;
    }
    EXPECT_EQ(file, once);
    ByteBuffer out;
    CompressedHeader header;
    ASSERT_EQ(codec.decompress(file.data(), file.size(), out, header, nullptr, run.limits),
              Status::kOk);
    ASSERT_EQ(out.size, run.data.size());
    EXPECT_TRUE(std::equal(run.data.begin(), run.data.end(), out.data.get()));
  }
  EXPECT_EQ(refused, 1);
}

// The long tier: runs of a megabyte or at the deepest order.
template <class Variant>
class CodecRoundTripLongTest : public ::testing::Test {};
TYPED_TEST_SUITE(CodecRoundTripLongTest, testing::Variants, testing::VariantName);

// One context chain 1024 deep. From the 1024th byte on the deepest context
// is credited nearly every byte, so its 16-bit winCount wraps (near byte
// 77,000) while its count climbs on: the trust factor drops at once.
TYPED_TEST(CodecRoundTripLongTest, ZerosAtTheDeepestOrder) {
  const Bytes zeros(1 << 17, 0);
  const Bytes file = testing::expectRoundTrip<TypeParam>(zeros, settings(1024, 512));
  EXPECT_LT(file.size(), 512u);
}

// Counts above 1,000,000, where the diversity factor stops following them
// (its cap for orders 3 and up when 9 or more contexts mix): that takes a
// million bytes, which a shallow order keeps cheap.
TYPED_TEST(CodecRoundTripLongTest, MegabyteOfZerosPastTheCountCap) {
  const Bytes zeros(1 << 20, 0);
  const Bytes file = testing::expectRoundTrip<TypeParam>(zeros, settings(16, 512));
  EXPECT_LT(file.size(), 4096u);
}

}  // namespace
}  // namespace kestrel::format
