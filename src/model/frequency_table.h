// FrequencyTable: the 256 integer frequencies one byte is coded against.
#ifndef KESTREL_MODEL_FREQUENCY_TABLE_H_
#define KESTREL_MODEL_FREQUENCY_TABLE_H_

#include <array>
#include <cstdint>

namespace kestrel::model {

inline constexpr int kAlphabetSize = 256;
// The total the 256 masses are scaled to before each gets 1 and is rounded.
inline constexpr double kMassTarget = 4194304.0;  // 2^22

struct FrequencyTable {
  std::array<std::int32_t, kAlphabetSize> freq;  // each 1 .. 2^22 + 1
  std::int32_t sum;                              // below 2^23
  std::uint8_t mps;                              // largest freq; the smallest such value on a tie
  std::int32_t mpsFreq;                          // freq[mps]
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_FREQUENCY_TABLE_H_
