// ActiveView: the active contexts of one byte as the estimators read them.
//
// A tree fills it between clampOrder() and update(); the symbol estimator,
// the order credit and the flag table read nothing else of the tree. A
// context's children come as words, symbol in bits 0-7 and count in bits
// 8-31, in no particular order: every reader either adds one term per child
// or looks one symbol up.
#ifndef KESTREL_MODEL_ACTIVE_VIEW_H_
#define KESTREL_MODEL_ACTIVE_VIEW_H_

#include <array>
#include <cstdint>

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
};

struct ActiveView {
  std::uint32_t orderCount;  // contexts in use, after clampOrder()
  std::uint32_t rootCount;   // root's count, which decides whether anything is mixed
  std::array<ContextStats, kActiveCapacity> contexts;  // [0] is root
};

inline std::uint8_t symbolOf(std::uint32_t word) { return static_cast<std::uint8_t>(word); }
inline std::uint32_t countOf(std::uint32_t word) { return word >> 8; }

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_ACTIVE_VIEW_H_
