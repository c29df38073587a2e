// libkestrel through its C interface: the cases written in C, the caller's
// floating-point modes, and the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "kestrel.h"
#include "library/api_cases.h"

namespace {

// Pairs a test name with a C function that returns NULL on success. The table below feeds these to
// one parameterized test, so each C function is reported as a test of its own and its returned
// message becomes the failure text.
struct CCase {
  const char* name;
  const char* (*run)();
};

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
const CCase kCCases[] = {
    {"RoundTripsBothVariants", apiRoundTripsBothVariants},
    {"EitherReadsBoth", apiEitherReadsBoth},
    {"ErrorsOfCraftedFiles", apiErrorsOfCraftedFiles},
    {"LimitsRefuseBeforeWork", apiLimitsRefuseBeforeWork},
    {"CancelClaimsNothing", apiCancelClaimsNothing},
    {"ContextsAgreeWithOneShots", apiContextsAgreeWithOneShots},
    {"ThreadsGiveTheSameBytes", apiThreadsGiveTheSameBytes},
    {"VersionAndNames", apiVersionAndNames},
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would print as the
// raw bytes of its pointers.
void PrintTo(const CCase& c, std::ostream* os) { *os << c.name; }

class LibraryCTest : public ::testing::TestWithParam<CCase> {};

TEST_P(LibraryCTest, Holds) {
  const char* broken = GetParam().run();
  // The message is streamed only on failure, when broken is not null.
  EXPECT_EQ(broken, nullptr) << broken;
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryCTest, ::testing::ValuesIn(kCCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller's modes, whatever they are, neither change the bits written
// nor are changed by the call.
struct CallerModes {
  std::uint16_t x87;  // ignored where there is no x87 unit
  int rounding;       // for SSE (x86) or the FPCR (aarch64)
};

#if defined(__x86_64__) || defined(__i386__)
#define KESTREL_HAS_X87 true
std::uint16_t x87Word() {
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void setX87Word(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }
#else
#define KESTREL_HAS_X87 false
// A constant makes the before-and-after comparison of the word hold trivially here.
std::uint16_t x87Word() { return 0; }
void setX87Word(std::uint16_t) {}
#endif

std::vector<std::uint8_t> sample(std::size_t n) {
  std::vector<std::uint8_t> text(n);
  std::uint32_t x = 1;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned wraparound is part of the generator, so the text is the same on every platform. The
    // first step gives x = 1103527590, whose upper half 16838 leaves 10 modulo 14, the letter d.
    x = x * 1103515245u + 12345u;
    text[i] = static_cast<std::uint8_t>("etaoin shrdlu\n"[(x >> 16) % 14]);
  }
  return text;
}

TEST(LibraryFloatModeTest, CallersModesChangeNoBitAndStayTheirs) {
  // alice29.txt is known to change under 0x027F; the sample stands in where
  // the corpus is absent.
  // Without an x87 unit only the rounding modes matter, which any text
  // shows: a short one keeps an emulated run short.
  constexpr bool kX87 = KESTREL_HAS_X87;
  std::vector<std::uint8_t> text = sample(kX87 ? 150000 : 30000);
  if (std::FILE* alice =
          kX87 ? std::fopen(KESTREL_CORPUS_DIR "/canterbury/alice29.txt", "rb") : nullptr) {
    std::vector<std::uint8_t> book(1 << 20);
    // The buffer shrinks to the bytes actually read, at most 1 MiB; an empty read leaves the
    // sample in place.
    book.resize(std::fread(book.data(), 1, book.size(), alice));
    std::fclose(alice);
    if (!book.empty()) text = book;
  }
  // Returns an empty vector when compression gives zero or a negative result.
  const auto packOf = [&](int variant) {
    kestrel_params params;
    kestrel_params_init(&params);
    params.variant = variant;
    params.memory_mib = 64;
    std::vector<std::uint8_t> out(kestrel_compress_bound(text.size()));
    const std::int64_t size =
        kestrel_compress(out.data(), out.size(), text.data(), text.size(), &params);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return out;
  };
  const std::uint16_t startWord = x87Word();
  const int startRounding = std::fegetround();
  const std::vector<std::uint8_t> extended = packOf(KESTREL_VARIANT_EXTENDED);
  const std::vector<std::uint8_t> dual = packOf(KESTREL_VARIANT_DOUBLE);
  // Two failed calls would compare equal below, so the reference outputs must not be empty.
  ASSERT_FALSE(extended.empty());
  ASSERT_FALSE(dual.empty());
  const CallerModes modes[] = {
      {0x027F, FE_TONEAREST}, {0x007F, FE_TONEAREST},  {0x0F7F, FE_TONEAREST},
      {0x137F, FE_UPWARD},    {0x027F, FE_TOWARDZERO}, {0x037F, FE_DOWNWARD},
  };
  for (const CallerModes& m : modes) {
    if (!kX87 && m.rounding == FE_TONEAREST) continue;  // the x87 word alone
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "x87 " << m.x87 << ", rounding " << m.rounding);
    // The word goes in before the rounding mode because fesetround can rewrite the rounding bits
    // of the x87 word too.
    setX87Word(m.x87);
    ASSERT_EQ(std::fesetround(m.rounding), 0);
    // Read back rather than taken from the row, since the word in force may now differ from m.x87.
    const std::uint16_t word = x87Word();
    EXPECT_EQ(packOf(KESTREL_VARIANT_EXTENDED), extended);
    EXPECT_EQ(packOf(KESTREL_VARIANT_DOUBLE), dual);
    std::vector<std::uint8_t> back(text.size());
    int used = -1;
    // Data packed under the starting modes must unpack under the altered ones, with the variant
    // detected from the data.
    EXPECT_EQ(kestrel_decompress(back.data(), back.size(), dual.data(), dual.size(),
                                 KESTREL_VARIANT_EITHER, &used),
              static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(used, KESTREL_VARIANT_DOUBLE);
    EXPECT_EQ(back, text);
    EXPECT_EQ(x87Word(), word);
    EXPECT_EQ(std::fegetround(), m.rounding);
  }
  // Modes last as long as the thread, so later tests would otherwise inherit those of the last
  // row.
  setX87Word(startWord);
  std::fesetround(startRounding);
}

// One case per corpus file, so that slow runs (an emulator's) spread.
std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"calgary", "canterbury"}) {
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::path(KESTREL_CORPUS_DIR) / folder;
    // With the error code, a missing folder yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting keeps the order of cases stable between runs.
  std::sort(files.begin(), files.end());
  return files;
}

class LibraryCorpusLongTest : public ::testing::TestWithParam<std::string> {};
// An absent corpus gives an empty list, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LibraryCorpusLongTest);

TEST_P(LibraryCorpusLongTest, RoundTripsInBothVariantsAndEither) {
  const char* broken = apiRoundTripsFile(GetParam().c_str());
  EXPECT_EQ(broken, nullptr) << broken;
}

INSTANTIATE_TEST_SUITE_P(Corpus, LibraryCorpusLongTest, ::testing::ValuesIn(corpusFiles()),
                         [](const auto& info) {
                           // The folder prefix keeps files of the same name apart:
                           // canterbury/alice29.txt becomes canterbury_alice29_txt.
                           std::string name =
                               std::filesystem::path(info.param).parent_path().filename().string() +
                               "_" + std::filesystem::path(info.param).filename().string();
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           }
                           return name;
                         });

}  // namespace
