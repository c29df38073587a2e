// The golden files: each source, the settings its files were made with, and
// the file names, shared by the test and by the program that made them.
#ifndef KESTREL_TESTS_GOLDEN_GOLDEN_CASES_H_
#define KESTREL_TESTS_GOLDEN_GOLDEN_CASES_H_

#include <array>
#include <cstdint>
#include <string>

#include "format/header.h"

namespace kestrel::golden {

struct GoldenCase {
  const char* name;
  const char* source;
  std::uint32_t maxOrder;
  std::uint32_t dictionarySize;
};

inline constexpr std::array<GoldenCase, 6> kGoldenCases = {{
    {"text", "text.txt", format::kDefaultMaxOrder, format::kDefaultDictionarySize},
    {"text-o3-m0", "text.txt", 3, 0},
    {"zeros-o1024", "zeros.bin", 1024, format::kDefaultDictionarySize},
    {"random-o2", "random.bin", 2, format::kDefaultDictionarySize},
    // Every byte coded at the top of the interval, so the pending word
    // becomes all ones again and again.
    {"carry", "carry.bin", format::kDefaultMaxOrder, format::kDefaultDictionarySize},
    // 65,536 nodes, reached inside an update that still wants nodes deeper
    // down than it can have them.
    {"budget-m1", "budget.bin", 256, 1},
}};

inline std::string goldenFileName(const GoldenCase& c, const char* variantName) {
  return std::string(c.name) + "." + variantName + ".ari";
}

}  // namespace kestrel::golden

#endif  // KESTREL_TESTS_GOLDEN_GOLDEN_CASES_H_
