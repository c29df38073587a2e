// ActiveView: the active contexts of one byte as the estimators read them.
//
// A tree fills it between clampOrder() and update(); the symbol estimator,
// the order credit and the flag table read nothing else of the tree. A
// context's children come as child words (child_word.h), in no particular
// order: every reader either adds one term per child or looks one symbol up.
#ifndef KESTREL_MODEL_ACTIVE_VIEW_H_
#define KESTREL_MODEL_ACTIVE_VIEW_H_

#include <array>
#include <cstdint>

#include "model/child_word.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::model {

inline constexpr std::uint32_t kMaxOrderLimit = 1024;
// update() writes one entry beyond the maxOrder in use.
inline constexpr std::uint32_t kActiveCapacity = kMaxOrderLimit + 1;

struct ContextStats {
  const std::uint32_t* words;  // wordCount children
  std::uint32_t wordCount;     // equals childCount but in states a test makes up
  std::uint32_t count;         // the context's count, 24 bits
  std::uint16_t childCount;    // children ever created, at most 256
  std::uint16_t winCount;      // times credited, wraps modulo 65,536
  std::uint8_t headSymbol;     // the child found or created last (the list's head)
  // If not null: the same children's counts by symbol, 256 of them, 0 where
  // there is no child, 32-byte aligned. A tree may give it for busy contexts.
  const std::uint32_t* dense = nullptr;
};

// A child's slot among its context's words (below 256), or none.
inline constexpr std::uint16_t kNoSlot = 0xFFFF;

struct ActiveView {
  std::uint32_t orderCount;  // contexts in use, after clampOrder()
  std::uint32_t rootCount;   // root's count, which decides whether anything is mixed
  std::array<ContextStats, kActiveCapacity> contexts;  // [0] is root
  // Where a tree has already looked matchSymbol up: matchSlot[j] is the index
  // of that child among context j's words, or kNoSlot. matchSymbol -1: not
  // looked up.
  int matchSymbol = -1;
  const std::uint16_t* matchSlot = nullptr;
};

// The index of the word with `symbol` among words[0 .. count), or -1.
inline int findSymbol(const std::uint32_t* words, std::uint32_t count, std::uint8_t symbol) {
  std::uint32_t t = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(symbol);
  const __m128i low = _mm_set1_epi32(static_cast<int>(kSymbolMask));
  for (; t + 4 <= count; t += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + t));
    const int bits =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(w, low), wanted)));
    if (bits != 0) return static_cast<int>(t) + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  for (; t < count; ++t) {
    if (symbolOf(words[t]) == symbol) return static_cast<int>(t);
  }
  return -1;
}

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ACTIVE_VIEW_H_
