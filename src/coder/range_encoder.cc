// RangeEncoder: normalisation passes and the flush.
#include "coder/range_encoder.h"

namespace kestrel::coder {

// Emits the top bytes of low_ until range_ is 2^24 or more: a range_ of 0x1234 sends two bytes and
// becomes 0x12340000.
void RangeEncoder::normalize() {
  for (;;) {
    emit(low_, 56);
    if (range_ >= (1u << 16)) {
      range_ <<= 8;
      low_ <<= 8;
    } else {
      emit(low_, 48);
      if (range_ >= (1u << 8)) {
        range_ <<= 16;
        low_ <<= 16;
      } else {
        emit(low_, 40);
        range_ <<= 24;
        low_ <<= 24;
      }
    }
    if ((low_ >> 32) != 0xFFFFFFFFu) return;
    range_ = 255;
    ++guardCount_;
  }
}

// Both words of low_ go out, so the decoder's last window still reads real bytes.
void RangeEncoder::flush() {
  for (int i = 0; i < 8; ++i) {
    emit(low_, 56);
    low_ <<= 8;
  }
}

}  // namespace kestrel::coder
