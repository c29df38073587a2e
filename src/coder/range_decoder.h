// RangeDecoder: follows the RangeEncoder step for step.
//
// `range` equals the encoder's after every call; `code` is the coded value
// minus the encoder's low. The decoder also keeps `shadowLow`, its own copy of
// the encoder's 64-bit low, so that it applies the carry guard at exactly the
// passes where the encoder did (four 0xFF bytes in the stream are not proof:
// a carry can raise a pending FF FF FF FE later).
// Input is bounded: a read past the end yields 0 and sets a sticky flag,
// which the caller checks; nothing outside the input is ever read.
//
// Calling order per step: target, the caller picks the event, consume.
#ifndef KESTREL_CODER_RANGE_DECODER_H_
#define KESTREL_CODER_RANGE_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace kestrel::coder {

class RangeDecoder {
 public:
  // Reads data[pos .. size). pos is where the coded stream starts.
  RangeDecoder(const std::uint8_t* data, std::size_t size, std::size_t pos)
      : data_(data), size_(size), pos_(pos) {}
  RangeDecoder(const RangeDecoder&) = delete;
  RangeDecoder& operator=(const RangeDecoder&) = delete;

  // Takes the first 8 bytes of the stream.
  void start() {
    range_ = 0xFFFFFFFFu;
    code_ = 0;
    shadowLow_ = 0;
    for (int i = 0; i < 8; ++i) code_ = (code_ << 8) | readByte();
  }

  // Where the coded value lies among totFreq counts. For a stream the encoder
  // wrote the result is below totFreq; a larger one means a damaged stream.
  // REQUIRES: totFreq <= 2^23.
  std::uint32_t target(std::uint32_t totFreq) const {
    return static_cast<std::uint32_t>(std::uint64_t{code_} * totFreq / range_);
  }

  // The same arguments the encoder's encode() had for this step.
  void consume(std::uint32_t cumFreq, std::uint32_t symFreq, std::uint32_t totFreq) {
    const std::uint64_t r = range_;
    const auto a = static_cast<std::uint32_t>(cumFreq * r / totFreq);
    const auto b = static_cast<std::uint32_t>((std::uint64_t{cumFreq} + symFreq) * r / totFreq);
    code_ -= a + 1;
    shadowLow_ += std::uint64_t{a} + 1;
    range_ = b - a - 1;
    if (range_ < (1u << 24)) normalize();
  }

  // True once a byte past the end of the input was asked for.
  bool overrun() const { return overrun_; }
  // Bytes of the input consumed so far, counting from its start (reads past
  // the end included).
  std::size_t position() const { return pos_; }
  std::uint32_t range() const { return range_; }
  std::uint32_t code() const { return code_; }
  std::uint32_t guardCount() const { return guardCount_; }

 private:
  void normalize();
  std::uint32_t readByte() {
    if (pos_ < size_) return data_[pos_++];
    overrun_ = true;
    ++pos_;
    return 0;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  std::uint64_t shadowLow_ = 0;
  std::uint32_t guardCount_ = 0;
  bool overrun_ = false;
};

}  // namespace kestrel::coder

#endif  // KESTREL_CODER_RANGE_DECODER_H_
