// CompressedHeader: little-endian words, and which headers a decoder accepts.
#include "format/header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/status.h"

namespace kestrel::format {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each of the twelve bytes has its own value, so a swapped word or a reversed byte order changes
// the result.
TEST(HeaderTest, WritesEachWordLeastSignificantByteFirst) {
  CompressedHeader header;
  header.originalLength = 0x04030201u;
  header.maxOrder = 0x08070605u;
  header.dictionarySize = 0x0C0B0A09u;
  Bytes out(kHeaderSize);
  writeHeader(header, out.data());
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // The buffer still holds 1 to 12 from the first write, so the zeros expected here must really be
  // written. 256 is 0x100 and gives 0, 1, 0, 0.
  writeHeader(CompressedHeader{}, out.data());
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0})) << "defaults 256 and 512";
}

TEST(HeaderTest, ReadsEachWordLeastSignificantByteFirst) {
  // All three words sit at or near the top of their range: a top byte of 0x7F keeps the length
  // below 2^31, 00 04 is 1024 and FF 0F is 4095.
  Bytes file = {0x12, 0x34, 0x56, 0x7F, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00};
  file.resize(kMinFileSize, 0);
  CompressedHeader header;
  // Only the first 12 bytes are read; the size is that of a file long
  // enough to restore that length.
  ASSERT_EQ(readHeader(file.data(), 1600000, header), Status::kOk);
  EXPECT_EQ(header.originalLength, 0x7F563412u);
  EXPECT_EQ(header.maxOrder, 1024u);
  EXPECT_EQ(header.dictionarySize, 4095u);
}

// `size` is the file size reported to readHeader, not the length of the buffer behind it.
struct HeaderCase {
  const char* name;
  std::size_t size;
  std::uint32_t originalLength;
  std::uint32_t maxOrder;
  std::uint32_t dictionarySize;
  Status expected;
};

TEST(HeaderTest, AcceptsOnlyWhatTheEncoderWrites) {
  // Limits are tested on both sides. On 20 bytes, 8 follow the header, and 8 x 1417 = 11336; on
  // 1000 bytes, 988 x 1417 = 1399996. The longest file for 1000 bytes is 1000 x 18 + 20 = 18020. A
  // length of 2^31 on 20 bytes breaks two rules, and kBadHeader must win over kLengthBeyondStream.
  const HeaderCase cases[] = {
      {"smallest file", 20, 0, 256, 512, Status::kOk},
      {"header without stream", 12, 0, 256, 512, Status::kFileTooShort},
      {"one byte short of 20", 19, 0, 256, 512, Status::kFileTooShort},
      {"largest settings", 1600000, 0x7FFFFFFFu, 1024, 4095, Status::kOk},
      // 1417 restored bytes at most per byte after the header.
      {"longest length on 20 bytes", 20, 11336, 256, 512, Status::kOk},
      {"one byte more", 20, 11337, 256, 512, Status::kLengthBeyondStream},
      {"longest length on 1000 bytes", 1000, 1399996, 256, 512, Status::kOk},
      {"one byte more", 1000, 1399997, 256, 512, Status::kLengthBeyondStream},
      {"largest length on 20 bytes", 20, 0x7FFFFFFFu, 256, 512, Status::kLengthBeyondStream},
      // No more than 18 stream bytes per byte, and the flush.
      {"a byte past the longest file of nothing", 21, 0, 256, 512, Status::kTrailingData},
      {"longest file of 1000 bytes", 18020, 1000, 256, 512, Status::kOk},
      {"a byte more", 18021, 1000, 256, 512, Status::kTrailingData},
      {"smallest settings", 20, 0, 0, 0, Status::kOk},
      {"maxOrder 1025", 20, 0, 1025, 512, Status::kBadHeader},
      {"maxOrder all ones", 20, 0, 0xFFFFFFFFu, 512, Status::kBadHeader},
      {"dictionarySize 4096", 20, 0, 256, 4096, Status::kBadHeader},
      {"dictionarySize all ones", 20, 0, 256, 0xFFFFFFFFu, Status::kBadHeader},
      {"originalLength 2^31", 20, 0x80000000u, 256, 512, Status::kBadHeader},
      {"originalLength all ones", 20, 0xFFFFFFFFu, 256, 512, Status::kBadHeader},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    CompressedHeader written;
    written.originalLength = c.originalLength;
    written.maxOrder = c.maxOrder;
    written.dictionarySize = c.dictionarySize;
    // The buffer stays at 20 bytes even where the case claims 1600000, so readHeader has to judge
    // the stream by the size argument alone.
    Bytes file(kMinFileSize, 0);
    writeHeader(written, file.data());
    CompressedHeader read;
    EXPECT_EQ(readHeader(file.data(), c.size, read), c.expected);
  }
}

// With a null pointer, the size has to be checked before any header byte is read.
TEST(HeaderTest, EmptyFileIsTooShort) {
  CompressedHeader header;
  EXPECT_EQ(readHeader(nullptr, 0, header), Status::kFileTooShort);
}

// dictionarySize MiB of 16-byte nodes; 4095 << 20 still fits 32 bits.
TEST(HeaderTest, NodeBudgetIsSixtyFiveThousandNodesPerMegabyte) {
  // One MiB over 16 bytes is 65536 nodes, so 4095 gives 4095 x 65536 = 268369920.
  EXPECT_EQ(nodeBudgetFor(0), 0u);
  EXPECT_EQ(nodeBudgetFor(1), 65536u);
  EXPECT_EQ(nodeBudgetFor(512), 33554432u);
  EXPECT_EQ(nodeBudgetFor(4095), 268369920u);
}

}  // namespace
}  // namespace kestrel::format
