// ContextCensus: distinct and once-seen substrings by length, sampled by hash.
#include "programs/context_census.h"

#include <algorithm>
#include <array>
#include <memory>

namespace kestrel::programs {

namespace {

constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMix = 0xD6E8FEB86659FD93ull;

// Every length up to 16, then four per doubling: the counts change slowly
// with the length there, and each length costs the whole pass two
// multiplies a byte (two per doubling put the deep orders 4 % off).
std::vector<std::uint32_t> censusLengths(std::uint32_t top) {
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t d = 1; d <= std::min(top, 16u); ++d) lengths.push_back(d);
  for (std::uint32_t from = 16; from < top; from *= 2) {
    for (std::uint32_t d = from + from / 4; d <= 2 * from; d += from / 4) {
      lengths.push_back(std::min(d, top));
      if (d >= top) break;
    }
  }
  return lengths;
}

// Kept substrings: the mixed hash (never 0; 0 marks a free slot) and, per
// slot, the length's index shifted left once, the low bit set once the
// substring was seen a second time.
class KeptSubstrings {
 public:
  // substrings: how many the pass may meet at most. The share kept starts
  // where a quarter of that many would fill the table (halving from a share
  // of 1 would first count many that are dropped soon after).
  KeptSubstrings(std::size_t slots, std::size_t lengthCount, double substrings)
      : slots_(slots),
        keys_(std::make_unique<std::uint64_t[]>(slots)),
        meta_(std::make_unique<std::uint8_t[]>(slots)),
        distinct_(lengthCount),
        repeated_(lengthCount) {
    while (substrings / 4 / scale_ > static_cast<double>(slots / 2) && threshold_ > 1) {
      threshold_ >>= 1;
      scale_ *= 2;
    }
  }

  bool kept(std::uint64_t key) const { return key < threshold_; }
  std::uint64_t threshold() const { return threshold_; }

  // Counts the substring a few calls later, its slot fetched meanwhile:
  // the table is larger than the nearest caches, and one miss per kept
  // substring would be most of the pass. REQUIRES: kept(key), key != 0.
  void offer(std::uint64_t key, std::uint32_t lengthIndex) {
    __builtin_prefetch(&keys_[slotOf(key)]);
    pending_[pendingEnd_ % kPending] = {key, lengthIndex};
    if (++pendingEnd_ - pendingStart_ == kPending) countPending();
  }
  // Counts what offer() left pending; before reading the counts.
  void flush() {
    while (pendingStart_ != pendingEnd_) countPending();
  }

  // Scaled to the whole input's substrings.
  double distinct(std::size_t i) const { return static_cast<double>(distinct_[i]) * scale_; }
  double repeated(std::size_t i) const { return static_cast<double>(repeated_[i]) * scale_; }
  double share() const { return 1 / scale_; }

 private:
  static constexpr std::size_t kPending = 8;
  struct Pending {
    std::uint64_t key;
    std::uint32_t lengthIndex;
  };

  void countPending() {
    const Pending p = pending_[pendingStart_++ % kPending];
    if (kept(p.key)) count(p.key, p.lengthIndex);  // the threshold may have halved since
  }

  // Out of line: inlined, it would crowd the pass's registers.
  [[gnu::noinline]] void count(std::uint64_t key, std::uint32_t lengthIndex) {
    const auto tag = static_cast<std::uint8_t>(lengthIndex << 1);
    for (std::size_t at = slotOf(key);; at = (at + 1) & (slots_ - 1)) {
      if (keys_[at] == 0) {
        keys_[at] = key;
        meta_[at] = tag;
        ++distinct_[lengthIndex];
        if (++size_ > slots_ / 2) halve();
        return;
      }
      if (keys_[at] == key && (meta_[at] & ~1u) == tag) {
        if ((meta_[at] & 1u) == 0) {
          meta_[at] |= 1u;
          ++repeated_[lengthIndex];
        }
        return;
      }
    }
  }

  std::size_t slotOf(std::uint64_t key) const { return (key >> 17) & (slots_ - 1); }

  void halve() {
    threshold_ >>= 1;
    scale_ *= 2;
    auto keys = std::make_unique<std::uint64_t[]>(slots_);
    auto meta = std::make_unique<std::uint8_t[]>(slots_);
    std::fill(distinct_.begin(), distinct_.end(), 0);
    std::fill(repeated_.begin(), repeated_.end(), 0);
    size_ = 0;
    for (std::size_t i = 0; i < slots_; ++i) {
      if (keys_[i] == 0 || keys_[i] >= threshold_) continue;
      std::size_t at = slotOf(keys_[i]);
      while (keys[at] != 0) at = (at + 1) & (slots_ - 1);
      keys[at] = keys_[i];
      meta[at] = meta_[i];
      ++distinct_[meta_[i] >> 1];
      repeated_[meta_[i] >> 1] += meta_[i] & 1u;
      ++size_;
    }
    keys_ = std::move(keys);
    meta_ = std::move(meta);
  }

  std::size_t slots_;
  std::unique_ptr<std::uint64_t[]> keys_;
  std::unique_ptr<std::uint8_t[]> meta_;
  std::vector<std::uint64_t> distinct_;
  std::vector<std::uint64_t> repeated_;
  std::size_t size_ = 0;
  std::array<Pending, kPending> pending_{};
  std::size_t pendingStart_ = 0;
  std::size_t pendingEnd_ = 0;
  std::uint64_t threshold_ = UINT64_MAX;
  double scale_ = 1;
};

// Whether a context whose count reached `seen` ends the chain there: the
// count is kept in 24 bits and read as weak from 2^23 on (and once it
// wrapped, below 2).
bool cutsChain(std::uint32_t seen) {
  const std::uint32_t count = seen & 0xFFFFFFu;
  return count >= (1u << 23) || (seen > 1 && count < 2);
}

// nodes(k) for every k up to top, the counts interpolated between lengths.
std::vector<std::uint64_t> nodeCounts(const std::vector<std::uint32_t>& lengths,
                                      const std::vector<double>& distinct,
                                      const std::vector<double>& repeated, std::uint32_t top) {
  std::vector<std::uint64_t> nodes(top + 1, 2);
  double repeatedSum = 0;
  std::size_t i = 0;
  for (std::uint32_t k = 1; k <= top; ++k) {
    while (lengths[i] < k) ++i;
    double d = distinct[i];
    double r = repeated[i];
    if (lengths[i] > k) {
      const double w = static_cast<double>(lengths[i] - k) / (lengths[i] - lengths[i - 1]);
      d = w * distinct[i - 1] + (1 - w) * d;
      r = w * repeated[i - 1] + (1 - w) * r;
    }
    repeatedSum += r;
    nodes[k] = static_cast<std::uint64_t>(2 + repeatedSum + d + 0.5);
  }
  return nodes;
}

}  // namespace

CensusResult takeContextCensus(const std::uint8_t* input, std::size_t length, std::uint32_t top,
                               std::uint64_t budget, std::size_t dropBefore,
                               std::uint32_t followFilled, std::size_t tableSlots) {
  const std::vector<std::uint32_t> lengths = censusLengths(top);
  std::size_t n = lengths.size();
  // Per length: its rolling hash, the factor of the byte leaving it, and a
  // salt that keeps the lengths' keys apart.
  std::vector<std::uint64_t> hash(n, 0), outgoing(n, 1), salt(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < lengths[i]; ++j) outgoing[i] *= kBase;
    salt[i] = kBase * (i + 1);
  }
  KeptSubstrings kept(tableSlots, n, static_cast<double>(length) * static_cast<double>(n));
  CensusResult result;
  result.filledAt.assign(top + 1, SIZE_MAX);
  const std::size_t checkEvery = std::max<std::size_t>(4096, length / 256);
  const auto snapshot = [&](std::vector<double>& distinct, std::vector<double>& repeated) {
    kept.flush();
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      distinct[i] = kept.distinct(i);
      repeated[i] = kept.repeated(i);
    }
  };
  // Contexts seen 2^23 times and more cut the tree's chain of active
  // contexts where they stand (the growth rule takes their count for weak),
  // so the contexts past them are not visited at that byte, and the chain
  // regrows one length per byte from there. Only short contexts get that
  // frequent on real inputs; they are counted exactly.
  std::vector<std::uint32_t> seen1(256), seen2(65536);
  std::uint32_t reach = UINT32_MAX;  // the longest context visited at this byte
  std::vector<double> distinct(lengths.size()), repeated(lengths.size());
  // Records where each followed order reaches the budget, and stops
  // following those that may no longer be followed.
  const auto check = [&](std::size_t done) {
    snapshot(distinct, repeated);
    const std::vector<std::uint64_t> now = nodeCounts(lengths, distinct, repeated, lengths[n - 1]);
    for (std::uint32_t k = 1; k <= lengths[n - 1]; ++k) {
      if (now[k] >= budget && result.filledAt[k] == SIZE_MAX) result.filledAt[k] = done;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (now[lengths[i]] >= budget && (done < dropBefore || lengths[i] > followFilled)) {
        n = i + 1;
        break;
      }
    }
  };
  for (std::size_t q = 0; q < length; ++q) {
    if (q % checkEvery == 0 && q != 0 && budget != UINT64_MAX) check(q);
    const std::uint64_t c = input[q];
    std::uint32_t next = reach == UINT32_MAX ? reach : reach + 1;
    if (cutsChain(++seen1[c])) {
      next = 1;
    } else if (q >= 1 && reach >= 2 && cutsChain(++seen2[(std::uint64_t{input[q - 1]} << 8) | c])) {
      next = std::min(next, 2u);
    }
    // The substrings of each length that end with byte q.
    std::uint64_t threshold = kept.threshold();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t d = lengths[i];
      const std::uint64_t leaving = q >= d ? input[q - d] : 0;
      const std::uint64_t h = hash[i] * kBase + c - leaving * outgoing[i];
      hash[i] = h;
      if (q + 1 < d || d > reach) continue;
      const std::uint64_t key = (h + salt[i]) * kMix;
      if (key < threshold && key != 0) {
        kept.offer(key, static_cast<std::uint32_t>(i));
        threshold = kept.threshold();  // lower once the table halved
      }
    }
    reach = next;
  }
  if (budget != UINT64_MAX) check(length);
  snapshot(distinct, repeated);
  result.atEnd = nodeCounts(lengths, distinct, repeated, top);
  // The orders not followed fill no later than the last one followed.
  for (std::uint32_t k = lengths[n - 1] + 1; k <= top; ++k) {
    result.atEnd[k] = UINT64_MAX;
    result.filledAt[k] = std::min(result.filledAt[k], result.filledAt[lengths[n - 1]]);
  }
  result.keptShare = kept.share();
  return result;
}

}  // namespace kestrel::programs
