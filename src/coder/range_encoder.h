// RangeEncoder: coding steps (cumFreq, symFreq, totFreq) to bytes.
//
// Design: `low` is 64 bits; its upper word is the pending word, the next four
// output bytes, still open to a carry from the lower word. `range` is 32 bits
// and is brought back to 2^24 or more after every step by emitting one, two
// or three bytes from the top of `low`, so a carry never reaches a byte
// already written. An event's share starts one above `low` + a: that first
// value belongs to no event.
// Invariants between calls: range >= 2^24; low + range <= 2^64.
// Carries: the only way a carry could leave the 64 bits is through a pending
// word of all ones; right after a shift that leaves one, the carry guard
// shrinks range to 255, which makes the next pass emit it as FF FF FF and
// leaves the interval below the point where a carry could reach it.
#ifndef KESTREL_CODER_RANGE_ENCODER_H_
#define KESTREL_CODER_RANGE_ENCODER_H_

#include <cstdint>
#include <vector>

namespace kestrel::coder {

class RangeEncoder {
 public:
  // Appends to out, which may already hold a header. out grows as needed.
  explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}
  RangeEncoder(const RangeEncoder&) = delete;
  RangeEncoder& operator=(const RangeEncoder&) = delete;

  void start() {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
  }

  // REQUIRES: symFreq >= 1, cumFreq + symFreq <= totFreq <= 2^23.
  void encode(std::uint32_t cumFreq, std::uint32_t symFreq, std::uint32_t totFreq) {
    const std::uint64_t r = range_;
    const auto a = static_cast<std::uint32_t>(cumFreq * r / totFreq);
    const auto b = static_cast<std::uint32_t>((std::uint64_t{cumFreq} + symFreq) * r / totFreq);
    low_ += std::uint64_t{a} + 1;
    range_ = b - a - 1;
    if (range_ < (1u << 24)) normalize();
  }

  // Appends the 8 bytes of low, most significant first.
  void flush();

  std::uint64_t low() const { return low_; }
  std::uint32_t range() const { return range_; }
  // How many times the carry guard fired; for tests.
  std::uint32_t guardCount() const { return guardCount_; }

 private:
  void normalize();
  void emit(std::uint64_t value, int shift) {
    out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }

  std::vector<std::uint8_t>& out_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t guardCount_ = 0;
};

}  // namespace kestrel::coder

#endif  // KESTREL_CODER_RANGE_ENCODER_H_
