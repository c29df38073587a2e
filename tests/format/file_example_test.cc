// Whole compressed files for the smallest inputs, byte for byte, in both
// arithmetic variants: the first byte is predicted the same way by both.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coder/range_encoder.h"
#include "format/codec.h"
#include "format/codec_test_util.h"
#include "format/header.h"

namespace kestrel::format {
namespace {

using testing::Bytes;
using testing::settings;

template <class Variant>
class FileExampleTest : public ::testing::Test {};
TYPED_TEST_SUITE(FileExampleTest, testing::Variants, testing::VariantName);

struct FileExample {
  const char* name;
  Bytes input;
  CompressedHeader settings;
  Bytes file;
};

std::vector<FileExample> fileExamples() {
  const CompressedHeader defaults;
  const CompressedHeader o5m64 = settings(5, 64);
  const Bytes o5m64Header = {5, 0, 0, 0, 0x40, 0, 0, 0};
  auto withHeader = [](Bytes length, const Bytes& words, const Bytes& stream) {
    length.insert(length.end(), words.begin(), words.end());
    length.insert(length.end(), stream.begin(), stream.end());
    return length;
  };
  const Bytes defaultWords = {0, 1, 0, 0, 0, 2, 0, 0};
  const Bytes flushOnly(8, 0);
  const Bytes streamA = {0, 0, 0, 0, 0x41, 0, 0, 0, 0};
  const Bytes stream00 = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  const Bytes stream01 = {0, 0, 0, 0, 1, 0, 0, 1, 0};
  const Bytes zero = {0, 0, 0, 0};
  const Bytes one = {1, 0, 0, 0};
  return {
      {"empty", {}, defaults, withHeader(zero, defaultWords, flushOnly)},
      {"A", {0x41}, defaults, withHeader(one, defaultWords, streamA)},
      {"0x00", {0x00}, defaults, withHeader(one, defaultWords, stream00)},
      {"0x01", {0x01}, defaults, withHeader(one, defaultWords, stream01)},
      {"empty /o5 /m64", {}, o5m64, withHeader(zero, o5m64Header, flushOnly)},
      {"A /o5 /m64", {0x41}, o5m64, withHeader(one, o5m64Header, streamA)},
      {"0x00 /o5 /m64", {0x00}, o5m64, withHeader(one, o5m64Header, stream00)},
      {"0x01 /o5 /m64", {0x01}, o5m64, withHeader(one, o5m64Header, stream01)},
  };
}

TYPED_TEST(FileExampleTest, SmallestInputsGiveTheExactFiles) {
  for (const FileExample& example : fileExamples()) {
    SCOPED_TRACE(example.name);
    Bytes file;
    ASSERT_EQ(
        compress<TypeParam>(example.input.data(), example.input.size(), example.settings, file),
        Status::kOk);
    EXPECT_EQ(file, example.file);

    ByteBuffer out;
    CompressedHeader header;
    ASSERT_EQ(decompress<TypeParam>(example.file.data(), example.file.size(), out, header),
              Status::kOk);
    EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), example.input);
    EXPECT_EQ(header.maxOrder, example.settings.maxOrder);
    EXPECT_EQ(header.dictionarySize, example.settings.dictionarySize);
  }
}

// The first byte sees a uniform table (every freq 16385, mps 0) and the
// flag cell P = 64: byte 0 is a hit, any other byte x a miss followed by
// the byte event ((x - 1) x 16385, 16385, 255 x 16385). Every one-byte file
// must be that coded stream, and must decode back.
TYPED_TEST(FileExampleTest, EveryOneByteFileIsTheUniformFirstPrediction) {
  constexpr std::uint32_t kUniform = 16385;
  for (int x = 0; x < 256; ++x) {
    SCOPED_TRACE(::testing::Message() << "byte " << x);
    Bytes expected(kHeaderSize);
    CompressedHeader header;
    header.originalLength = 1;
    writeHeader(header, expected.data());
    coder::RangeEncoder encoder(expected);
    encoder.start();
    if (x == 0) {
      encoder.encode(0, 64, 16384);
    } else {
      encoder.encode(64, 16384 - 64, 16384);
      encoder.encode(static_cast<std::uint32_t>(x - 1) * kUniform, kUniform, 255 * kUniform);
    }
    encoder.flush();

    const Bytes input = {static_cast<std::uint8_t>(x)};
    const Bytes file = testing::expectRoundTrip<TypeParam>(input, CompressedHeader{});
    EXPECT_EQ(file, expected);
  }
}

}  // namespace
}  // namespace kestrel::format
