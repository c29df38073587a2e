// Little-endian reads and writes of 32-bit words, whatever the host.
#ifndef KESTREL_FORMAT_BYTE_ORDER_H_
#define KESTREL_FORMAT_BYTE_ORDER_H_

#include <cstdint>

namespace kestrel::format {

inline void writeLE32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t readLE32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
         (std::uint32_t{in[3]} << 24);
}

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_BYTE_ORDER_H_
