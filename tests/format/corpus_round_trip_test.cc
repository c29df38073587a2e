// Every corpus file at the default settings, in both arithmetic variants.
//
// The variants round differently now and then, so a file may come out
// different in each; such a file must restore with its own variant only.
// That is checked on the smaller files: a wrong-variant decode usually runs
// to the end, and on the large ones would add half again to the run time.
// Each case prints a line "corpus <file> <size> extended <n> double <n>
// same|differ" for the record.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "format/codec.h"
#include "format/codec_test_util.h"
#include "model/arithmetic.h"

namespace kestrel::format {
namespace {

using model::DoublePrecision;
using model::ExtendedPrecision;
using testing::Bytes;

const char* const kCorpusFiles[] = {
    "calgary/bib",
    "calgary/book1",
    "calgary/book2",
    "calgary/geo",
    "calgary/news",
    "calgary/obj1",
    "calgary/obj2",
    "calgary/paper1",
    "calgary/paper2",
    "calgary/paper3",
    "calgary/paper4",
    "calgary/paper5",
    "calgary/paper6",
    "calgary/pic",
    "calgary/progc",
    "calgary/progl",
    "calgary/progp",
    "calgary/trans",
    "canterbury/alice29.txt",
    "canterbury/asyoulik.txt",
    "canterbury/cp.html",
    "canterbury/fields.c",
    "canterbury/grammar.lsp",
    "canterbury/kennedy.xls",
    "canterbury/lcet10.txt",
    "canterbury/plrabn12.txt",
    "canterbury/ptt5",
    "canterbury/sum",
    "canterbury/xargs.1",
};

constexpr std::size_t kCrossDecodeLimit = 128 * 1024;

class CorpusRoundTripLongTest : public ::testing::TestWithParam<const char*> {};

// A file made by one variant, given to the other, must not come back as the
// input: either the decoder notices or the bytes differ.
template <class Variant>
void expectOtherVariantFails(const Bytes& file, const Bytes& input) {
  Bytes restored;
  const Status status = testing::decompressToBytes<Variant>(file, restored);
  EXPECT_FALSE(status == Status::kOk && restored == input)
      << "decoded correctly by the " << Variant::kName << " variant too";
}

TEST_P(CorpusRoundTripLongTest, RestoresInBothVariants) {
  const std::string name = GetParam();
  const std::optional<Bytes> input = testing::readCorpusFile(name);
  if (!input) {
    GTEST_SKIP() << "corpus file " << (testing::corpusDir() / name).string()
                 << " not found (the corpus is KESTREL_CORPUS_DIR, set when configuring)";
  }

  const Bytes extended = testing::expectRoundTrip<ExtendedPrecision>(*input, CompressedHeader{});
  const Bytes dbl = testing::expectRoundTrip<DoublePrecision>(*input, CompressedHeader{});
  const bool same = extended == dbl;
  std::printf("corpus %s %zu extended %zu double %zu %s\n", name.c_str(), input->size(),
              extended.size(), dbl.size(), same ? "same" : "differ");
  RecordProperty("original", static_cast<int>(input->size()));
  RecordProperty("extended", static_cast<int>(extended.size()));
  RecordProperty("double", static_cast<int>(dbl.size()));
  RecordProperty("variants", same ? "same" : "differ");
  if (!same && input->size() <= kCrossDecodeLimit) {
    expectOtherVariantFails<DoublePrecision>(extended, *input);
    expectOtherVariantFails<ExtendedPrecision>(dbl, *input);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTripLongTest, ::testing::ValuesIn(kCorpusFiles),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kestrel::format
