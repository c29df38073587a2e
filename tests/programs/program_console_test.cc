// What both programs print on a normal run and on an empty file, in each
// arithmetic variant.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

// Runs the encoder and decoder of each variant as child processes and checks their exit codes,
// what they print and the files they leave. One regular expression per program covers the whole of
// standard output, so a missing, extra or misplaced line fails the match. Progress lines are then
// parsed into numbers and compared with real file sizes. The decoder cases take their input from
// the same variant's encoder, so a broken encoder shows up there too.
class EncoderConsoleTest : public ProgramTest, public ::testing::WithParamInterface<Variant> {};
class DecoderConsoleTest : public ProgramTest, public ::testing::WithParamInterface<Variant> {};

// Progress lines overwrite each other: a carriage return in front, four
// blanks (the decoder: three) behind, and a newline only after the last.
const std::regex kEncoderRun(R"(Harrier Demo v2\.02\(3c\+sse\), Encoder [^\n]*\n)"
                             R"(Use /\? to get some help\.\n)"
                             R"(Tree Node size = 16\nModel MaxOrder = 256\nDictionarySize = 512M\n)"
                             R"((\rInp=\d+ Out=\d+ M\d+ O\d+    )+\n)"
                             R"(You'd just wasted (0|[1-9]\d*)\.\d{3}s\n)");

// The order and dictionary size are fixed here, so this matches only a file made with /o5 and
// /m64. The empty-file test uses the defaults and searches for its own text instead.
const std::regex kDecoderRun(R"(Harrier Demo v2\.02\(3c\+sse\), Encoder [^\n]*\n)"
                             R"(Usage: kestrel_d \[<source>\] \[<destination>\]\n)"
                             R"(Tree Node size = 16\nModel MaxOrder = 5\nDictionarySize = 64M\n)"
                             R"((\rInp=\d+ Out=\d+ M\d+ O\d+   )+\n)"
                             R"(You'd just wasted (0|[1-9]\d*)\.\d{3}s\n)");

TEST_P(EncoderConsoleTest, NormalRunPrintsItsLinesInOrder) {
  const std::string source = sampleText(3000);
  writeFile("in", source);

  const RunResult r = runIn(GetParam().encoder, {"in", "out"});

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_match(r.out, kEncoderRun)) << r.out;
  const std::vector<ProgressLine> progress = progressLines(r.out);
  ASSERT_GE(progress.size(), 2u);
  const ProgressLine& first = progress.front();
  EXPECT_EQ(first.inp, 0);
  // The three 4-byte header words are already counted before any input is read.
  EXPECT_EQ(first.out, 12);
  EXPECT_EQ(first.memory, 32);
  EXPECT_EQ(first.order, 1);
  // The last line comes before the 8 flush bytes.
  const ProgressLine& last = progress.back();
  const std::string file = readFile("out");
  EXPECT_EQ(last.inp, static_cast<std::int64_t>(source.size()));
  EXPECT_EQ(last.out + 8, static_cast<std::int64_t>(file.size()));
  EXPECT_GT(last.memory, 32);
  EXPECT_EQ(last.memory % 16, 0);
  EXPECT_GE(last.order, 1);
  // One more than the MaxOrder of 256 in the settings lines, as the decoder test allows 6 for a
  // limit of 5.
  EXPECT_LE(last.order, 257);
  EXPECT_EQ(headerWord(file, 0), source.size());
}

TEST_P(EncoderConsoleTest, EmptySourceGivesHeaderAndFlushOnly) {
  writeFile("in", "");

  const RunResult r = runIn(GetParam().encoder, {"in", "out"});

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, kEncoderRun)) << r.out;
  // The pattern accepts any number of progress lines; this text allows just one, since the closing
  // newline follows it directly.
  EXPECT_NE(r.out.find("DictionarySize = 512M\n\rInp=0 Out=12 M32 O1    \nYou'd just wasted "),
            std::string::npos)
      << r.out;
  // The explicit length is needed because the text starts with a zero byte, where a plain C string
  // would end. Little-endian words: length 0, then 0 1 0 0 = 256 for the order and 0 2 0 0 = 512
  // for the dictionary, then 8 flush bytes, 20 in all.
  const std::string expected("\0\0\0\0\0\1\0\0\0\2\0\0\0\0\0\0\0\0\0\0", 20);
  EXPECT_EQ(readFile("out"), expected);
}

TEST_P(DecoderConsoleTest, NormalRunShowsTheHeaderSettings) {
  const std::string source = sampleText(3000);
  const std::string file = compress(GetParam(), source, {"/o5", "/m64"});
  writeFile("in.ari", file);

  const RunResult r = runIn(GetParam().decoder, {"in.ari", "out"});

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_match(r.out, kDecoderRun)) << r.out;
  const std::vector<ProgressLine> progress = progressLines(r.out);
  ASSERT_GE(progress.size(), 1u);
  // The decoder's input count takes in the header and the flush bytes, so it ends at the full file
  // size.
  EXPECT_EQ(progress.back().inp, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(progress.back().out, static_cast<std::int64_t>(source.size()));
  // The count after the last update, one deeper than the limit at most.
  EXPECT_LE(progress.back().order, 6);
  EXPECT_EQ(readFile("out"), source);
}

TEST_P(DecoderConsoleTest, BannerIsTheEncodersWordForWord) {
  writeFile("in", "");
  const RunResult encoder = runIn(GetParam().encoder, {"in", "in.ari"});
  const RunResult decoder = runIn(GetParam().decoder, {"in.ari", "out"});
  EXPECT_EQ(firstLine(decoder.out), firstLine(encoder.out));
  // rfind from position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(firstLine(decoder.out).rfind(kBannerStart, 0), 0u);
}

TEST_P(DecoderConsoleTest, EmptyFileRestoresNothing) {
  writeFile("in.ari", compress(GetParam(), ""));

  const RunResult r = runIn(GetParam().decoder, {"in.ari", "out"});

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Usage: kestrel_d [<source>] [<destination>]\n"
                       "Tree Node size = 16\nModel MaxOrder = 256\nDictionarySize = 512M\n"
                       "\rInp=20 Out=0 M32 O1   \nYou'd just wasted "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(progressLines(r.out).size(), 1u);
  // Checked separately because readFile also gives an empty string for a file that isn't there.
  EXPECT_TRUE(exists("out"));
  EXPECT_EQ(readFile("out"), "");
}

INSTANTIATE_TEST_SUITE_P(Variants, EncoderConsoleTest, ::testing::ValuesIn(allVariants()),
                         variantName);
INSTANTIATE_TEST_SUITE_P(Variants, DecoderConsoleTest, ::testing::ValuesIn(allVariants()),
                         variantName);

}  // namespace
}  // namespace kestrel::programs::testing
