// ContextCensus: the node count a tree of each order would reach over a
// whole input, from counts of the input's substrings, without building it.
//
// A tree of order k over an input holds, beside the root and the overflow
// node, one node per distinct context of each length d <= k that occurred
// (lazy or not), and one more for every context of length k that occurred
// twice or more (its record). A context of length d >= 2 gets a node only
// when its shorter parent occurred twice, since a parent seen once stays
// lazy. Counting, per length d, D(d) distinct substrings and S(d) of them
// seen once, that is
//     nodes(k) = 2 + sum_{d=1..k} (D(d) - S(d)) + D(k),
// exact against the tree itself but for the last byte's contexts, at most
// two nodes per length (tests hold it there).
//
// The tree's growth rule adds one case: a context seen 2^23 times and more
// is weak, and each of its later occurrences ends the chain of active
// contexts there; the census follows that for bytes and byte pairs, the
// only contexts that frequent on real inputs.
//
// D and S come from one pass over the input: every length of a fixed set
// keeps a rolling hash, and a hash table counts every occurrence of the
// substrings whose mixed hash falls below a threshold, so the counts are
// exact for each kept substring. When the table fills, the threshold halves
// and the kept set with it, so the pass takes bounded memory and the counts
// are scaled by the share kept. Lengths between those of the set are
// interpolated. Cost: two multiplies and a compare per length and byte.
#ifndef KESTREL_PROGRAMS_CONTEXT_CENSUS_H_
#define KESTREL_PROGRAMS_CONTEXT_CENSUS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::programs {

struct CensusResult {
  // Index k: the predicted node count of a tree of order k over the whole
  // input, 0 <= k <= top; UINT64_MAX for an order not followed to the end.
  std::vector<std::uint64_t> atEnd;
  // Index k: the bytes after which that count first reached the budget, as
  // seen at the census's checks (every 1/256 of the input, and at least
  // every 4096 bytes apart); SIZE_MAX where it never did.
  std::vector<std::size_t> filledAt;
  // The share of substrings counted: 1 is exact, 1/2^s after s halvings.
  double keptShare = 1;
};

// Orders whose count reaches `budget` are not followed further (nor the
// orders above them; the counts only grow): those above `followFilled` as
// soon as they reach it, the others when they reach it before byte
// `dropBefore`. tableSlots: the hash table's size, a power of two; it holds at most half
// as many substrings before the threshold halves (2^18 slots keep the table
// in cache and the counts within about 2 %). REQUIRES: top >= 1.
CensusResult takeContextCensus(const std::uint8_t* input, std::size_t length, std::uint32_t top,
                               std::uint64_t budget = UINT64_MAX, std::size_t dropBefore = 0,
                               std::uint32_t followFilled = UINT32_MAX,
                               std::size_t tableSlots = std::size_t{1} << 18);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_CONTEXT_CENSUS_H_
