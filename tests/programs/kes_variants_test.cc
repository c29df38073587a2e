// Files of both arithmetic variants: kes -d and -t read either, trying its
// variant first and then the other, and say with -v which one read it;
// kestrel_d and kes read each other's files; and kestrel_d, refusing a file
// of the other variant, names the decoder that restores it.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "programs/program_runner.h"

namespace kestrel::programs::testing {
namespace {

class KesVariantsTest : public ProgramTest {
 protected:
  // Text on which the variants write different files.
  static const std::string& data() {
    static const std::string text = sampleText(12000, 3);
    return text;
  }
  static const std::string& extendedFile() {
    static const std::string file = compress(extendedVariant(), data());
    return file;
  }
  static const std::string& doubleFile() {
    static const std::string file = compress(doubleVariant(), data());
    return file;
  }
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_NE(extendedFile(), doubleFile()) << "the variants wrote the same file";
    writeFile("e.ari", extendedFile());
    writeFile("d.ari", doubleFile());
  }
};

// What -v says of the two files: nothing without it; else the variant
// tried first reads its own file, the other variant the other's.
enum class Said { kNothing, kExtendedFirst, kDoubleFirst };

struct ReadCase {
  const char* name;
  bool unkes;
  std::vector<std::string> options;
  bool restores;  // else -t: nothing written
  Said said;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

constexpr const char* kSizes = "[0-9,]+ -> 12,000 bytes";
constexpr const char* kSpeed = "[0-9]+\\.[0-9]{2} MB/s";

std::string said(const std::string& program, const char* file, const char* how,
                 const char* variant) {
  return program + ": " + file + ": " + kSizes + ", " + how + " the " + variant + " variant, " +
         kSpeed + "\n";
}

class KesReadsBothVariantsTest : public KesVariantsTest,
                                 public ::testing::WithParamInterface<ReadCase> {};

const ReadCase kReadCases[] = {
    {"Restore", false, {"-d"}, true, Said::kNothing},
    {"RestoreVerbose", false, {"-d", "-v"}, true, Said::kExtendedFirst},
    {"RestoreDoubleFirst", false, {"-dv", "--variant=double"}, true, Said::kDoubleFirst},
    {"Unkes", true, {"-v"}, true, Said::kExtendedFirst},
    {"Test", false, {"-t"}, false, Said::kNothing},
    {"TestVerbose", false, {"-tv"}, false, Said::kExtendedFirst},
    {"TestDoubleFirst", false, {"-tv", "--variant=double"}, false, Said::kDoubleFirst},
};

TEST_P(KesReadsBothVariantsTest, InOneRun) {
  const ReadCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"e.ari", "d.ari"});
  const RunResult r = runIn(c.unkes ? unkesBinary() : kesBinary(), args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  const std::string program = c.unkes ? "unkes" : "kes";
  std::string err;
  if (c.said == Said::kExtendedFirst) {
    err = said(program, "e\\.ari", "read by", "extended") +
          said(program, "d\\.ari", "written by", "double");
  } else if (c.said == Said::kDoubleFirst) {
    err = said(program, "e\\.ari", "written by", "extended") +
          said(program, "d\\.ari", "read by", "double");
  }
  EXPECT_TRUE(std::regex_match(r.err, std::regex(err))) << r.err;
  if (c.restores) {
    EXPECT_EQ(readFile("e"), data());
    EXPECT_EQ(readFile("d"), data());
  } else {
    EXPECT_EQ(listing(), (std::vector<std::string>{"d.ari", "e.ari"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KesReadsBothVariantsTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KesVariantsTest, PipeOfTheOtherVariantIsRestored) {
  RunOptions options;
  options.input = doubleFile();
  const RunResult r = runIn(kesBinary(), {"-d"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == data());
}

// Damage that neither variant reads through: status 1, nothing written.
TEST_F(KesVariantsTest, DamagedFileOfEitherVariantIsRefused) {
  for (const std::string& file : {extendedFile(), doubleFile()}) {
    for (const std::size_t cut : {std::size_t{1}, file.size() / 2}) {
      SCOPED_TRACE(::testing::Message() << (file == doubleFile() ? "double" : "extended")
                                        << " file less " << cut << " bytes");
      writeFile("x.ari", file.substr(0, file.size() - cut));
      const RunResult r = runIn(kesBinary(), {"-d", "x.ari"});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(
          std::regex_match(r.err, std::regex("kes: x\\.ari: Compressed file is damaged: [^\n]*\n")))
          << r.err;
      EXPECT_EQ(listing(), (std::vector<std::string>{"d.ari", "e.ari", "x.ari"}));
    }
  }
}

class KesWithKestrelTest : public KesVariantsTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(KesWithKestrelTest, KestrelDRestoresWhatKesWrites) {
  const Variant& variant = GetParam();
  writeFile("text", data());
  const RunResult r = runIn(kesBinary(), {std::string("--variant=") + variant.name, "text"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(restore(variant, readFile("text.ari")), data());
}

// kestrel_d refuses the other variant's file as before (status 1, nothing
// written) and names the decoder that restores it.
TEST_P(KesWithKestrelTest, KestrelDNamesTheDecoderOfTheOtherVariant) {
  const Variant& variant = GetParam();
  const bool isExtended = std::string(variant.name) == "extended";
  const RunResult r = runIn(variant.decoder, {isExtended ? "d.ari" : "e.ari", "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(lastLine(r.out), isExtended ? "This file was written by the double variant: restore "
                                          "it with kestrel_d-double."
                                        : "This file was written by the extended variant: restore "
                                          "it with kestrel_d.");
  EXPECT_EQ(listing(), (std::vector<std::string>{"d.ari", "e.ari"}));
}

INSTANTIATE_TEST_SUITE_P(Variants, KesWithKestrelTest, ::testing::ValuesIn(allVariants()),
                         variantName);

}  // namespace
}  // namespace kestrel::programs::testing
