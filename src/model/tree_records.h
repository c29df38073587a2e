// Tree records: the compact tree's storage as context_tree.h lays it out,
// its capacity classes, the two kinds of link and the marks of free and
// threaded places. The tree and ContextTreeProbe, the tests' view of
// it, both read the records through these.
#ifndef KESTREL_MODEL_TREE_RECORDS_H_
#define KESTREL_MODEL_TREE_RECORDS_H_

#include <array>
#include <cstdint>

namespace kestrel::model::tree_records {

// Capacity classes: each at most 1.5 times the one below, which keeps a
// record of c >= 1 children within 12c bytes (see context_tree.h).
inline constexpr std::uint32_t kClassCount = 16;
inline constexpr std::array<std::uint16_t, kClassCount> kCapacity = {
    1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

constexpr std::array<std::uint8_t, 257> makeClassOf() {
  std::array<std::uint8_t, 257> classOf{};
  std::uint8_t c = 0;
  for (std::uint32_t count = 0; count <= 256; ++count) {
    while (kCapacity[c] < count) ++c;
    classOf[count] = c;
  }
  return classOf;
}
// The class of a record with `count` children; root's empty record is in
// the first class.
inline constexpr std::array<std::uint8_t, 257> kClassOf = makeClassOf();

static_assert(kCapacity[kClassCount - 1] == 256, "a context has at most 256 children");

inline std::uint32_t capacityFor(std::uint32_t childCount) {
  return kCapacity[kClassOf[childCount]];
}
constexpr std::uint32_t sizeOfClass(std::uint32_t sizeClass) {
  return 1 + 2 * std::uint32_t{kCapacity[sizeClass]};
}
inline std::uint32_t childCountOf(std::uint32_t header) { return header >> 16; }

constexpr std::uint32_t lazyLink(std::uint32_t position) { return 2 * position + 1; }
constexpr std::uint32_t recordLink(std::uint32_t offset) { return 2 * offset; }
inline bool isLazy(std::uint32_t link) { return (link & 1u) != 0; }
// The overflow node's link: the lazyRef of position 0, which no other node
// has (every other position is a byte's position plus one).
inline constexpr std::uint32_t kOverflowLink = lazyLink(0);

// Header of a free place: the mark and its class; the next word links the
// free list of the class. Live headers never have bit 30 or 31 set
// (childCount <= 256); the compaction marks threaded headers with bit 31.
inline constexpr std::uint32_t kFreeMark = 0x40000000u;
inline constexpr std::uint32_t kThreadMark = 0x80000000u;
inline constexpr std::uint32_t kNoFree = 0xFFFFFFFFu;

}  // namespace kestrel::model::tree_records

#endif  // KESTREL_MODEL_TREE_RECORDS_H_
