// The four zero bytes that open every coded stream are checked: the decoder's
// 32-bit window drops them unread, so without a check a damaged opening
// would restore silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/codec.h"
#include "model/arithmetic.h"

namespace kestrel::format {
namespace {

// Compresses a short text or an empty input, overwrites single bytes just after the header and
// compares the decoder's status, once for each arithmetic variant. The fixture makes the file and
// reduces decoding to its status, so restored bytes are not compared here. The damage cases mean
// something only because the untouched file is also shown to decode.
template <class Variant>
class StreamOpeningTest : public ::testing::Test {
 protected:
  static std::vector<std::uint8_t> sampleFile() {
    const std::string text = "a kestrel hovers, a kestrel hovers, a kestrel dives";
    std::vector<std::uint8_t> file;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(compress<Variant>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                CompressedHeader{}, file),
              Status::kOk);
    return file;
  }
  static Status decode(const std::vector<std::uint8_t>& file) {
    ByteBuffer out;
    CompressedHeader header;
    return decompress<Variant>(file.data(), file.size(), out, header);
  }
};

using Variants = ::testing::Types<model::ExtendedPrecision, model::DoublePrecision>;
TYPED_TEST_SUITE(StreamOpeningTest, Variants);

TYPED_TEST(StreamOpeningTest, EncoderOpensWithFourZeroBytesAndTheyDecode) {
  const std::vector<std::uint8_t> file = this->sampleFile();
  // Must stay fatal: the loop below indexes the file without checking its size.
  ASSERT_GE(file.size(), kMinFileSize);
  for (std::size_t i = kHeaderSize; i < kHeaderSize + 4; ++i) EXPECT_EQ(file[i], 0) << i;
  EXPECT_EQ(this->decode(file), Status::kOk);
}

TYPED_TEST(StreamOpeningTest, AnyNonZeroOpeningByteIsDamage) {
  const std::vector<std::uint8_t> file = this->sampleFile();
  for (std::size_t i = kHeaderSize; i < kHeaderSize + 4; ++i) {
    // The lowest bit alone, the highest bit alone, then all eight.
    for (const int value : {0x01, 0x80, 0xFF}) {
      // A fresh copy each time, so exactly one byte differs from the good file.
      std::vector<std::uint8_t> damaged = file;
      damaged[i] = static_cast<std::uint8_t>(value);
      EXPECT_EQ(this->decode(damaged), Status::kDamagedData) << "byte " << i << " = " << value;
    }
  }
}

// The shortest file: an empty input's header and flush, opening damaged.
TYPED_TEST(StreamOpeningTest, EmptyInputsFileWithNonZeroOpeningIsDamage) {
  std::vector<std::uint8_t> file;
  ASSERT_EQ(compress<TypeParam>(nullptr, 0, CompressedHeader{}, file), Status::kOk);
  ASSERT_EQ(file.size(), kMinFileSize);
  EXPECT_EQ(this->decode(file), Status::kOk);
  // The last of the four bytes, so a check that stopped at three would miss it.
  file[kHeaderSize + 3] = 0x02;
  EXPECT_EQ(this->decode(file), Status::kDamagedData);
}

}  // namespace
}  // namespace kestrel::format
