// Child word: one child of a context, its symbol and count in 32 bits, as
// both context trees store it and the estimators read it.
//
//   bits 0-7   symbol
//   bits 8-31  count, which wraps modulo 2^24
// Adding kCountOne to a whole word counts one more occurrence: the count
// wraps and the symbol stays.
#ifndef KESTREL_MODEL_CHILD_WORD_H_
#define KESTREL_MODEL_CHILD_WORD_H_

#include <cstdint>

namespace kestrel::model {

inline constexpr std::uint32_t kSymbolMask = 0xFFu;
inline constexpr int kCountShift = 8;
inline constexpr std::uint32_t kCountOne = 1u << kCountShift;
// A count's 24 bits, for a count kept outside a word (root's).
inline constexpr std::uint32_t kCountMask = 0xFFFFFFu;

constexpr std::uint32_t childWord(std::uint8_t symbol, std::uint32_t count) {
  return symbol | (count << kCountShift);
}
constexpr std::uint8_t symbolOf(std::uint32_t word) {
  return static_cast<std::uint8_t>(word & kSymbolMask);
}
constexpr std::uint32_t countOf(std::uint32_t word) { return word >> kCountShift; }
// The word with its count replaced by `count` (24 bits).
constexpr std::uint32_t withCount(std::uint32_t word, std::uint32_t count) {
  return (word & kSymbolMask) | (count << kCountShift);
}

// The growth rule's test on a child's 24-bit count. The rule reads the word
// with the symbol cleared as a signed number and compares it with 512, so a
// count with its top bit set (2^23 and more) is weak as well as one below 2.
constexpr bool weakUnderGrowth(std::uint32_t count) { return count < 2 || count >= (1u << 23); }

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_CHILD_WORD_H_
