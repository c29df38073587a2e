// RangeDecoder: normalisation passes matching the encoder's.
#include "coder/range_decoder.h"

namespace kestrel::coder {

// Brings range_ back to 2^24 or more by pulling in one, two or three bytes, shifting shadowLow_
// alike so the carry guard fires on the same passes as in the encoder.
void RangeDecoder::normalize() {
  for (;;) {
    code_ = (code_ << 8) | readByte();
    if (range_ >= (1u << 16)) {
      range_ <<= 8;
      shadowLow_ <<= 8;
    } else {
      code_ = (code_ << 8) | readByte();
      if (range_ >= (1u << 8)) {
        range_ <<= 16;
        shadowLow_ <<= 16;
      } else {
        code_ = (code_ << 8) | readByte();
        range_ <<= 24;
        shadowLow_ <<= 24;
      }
    }
    if ((shadowLow_ >> 32) != 0xFFFFFFFFu) return;
    range_ = 255;
    ++guardCount_;
  }
}

}  // namespace kestrel::coder
