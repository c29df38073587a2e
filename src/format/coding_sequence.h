// The coded events of one byte, the encoder's and the decoder's side.
//
// Per byte: the mpsFlag against 16384 (hit: counts 0..P, miss: P..16384),
// then, on a miss only, the byte against the 255 frequencies other than the
// mps's, in ascending order of value, out of sum - mpsFreq.
#ifndef KESTREL_FORMAT_CODING_SEQUENCE_H_
#define KESTREL_FORMAT_CODING_SEQUENCE_H_

#include <cstddef>
#include <cstdint>

#include "coder/range_decoder.h"
#include "coder/range_encoder.h"
#include "model/byte_model.h"
#include "model/frequency_table.h"
#include "model/sse_table.h"

namespace kestrel::format {

using model::kFlagTotal;

// Sum of freq over the values below `byte`, the mps left out.
inline std::uint32_t cumulativeBelow(const model::FrequencyTable& table, std::uint8_t byte) {
  std::uint32_t cum = 0;
  for (std::size_t s = 0; s < byte; ++s) {
    if (s != table.mps) cum += static_cast<std::uint32_t>(table.freq[s]);
  }
  return cum;
}

template <class Variant>
void encodeByte(model::ByteModel<Variant>& model, coder::RangeEncoder& encoder, std::uint8_t byte,
                std::uint32_t byteIndex) {
  model.predictKnowing(byteIndex, byte);
  const model::FrequencyTable& table = model.table();
  const std::uint32_t p = model.flagProbability();
  const bool hit = byte == table.mps;
  if (hit) {
    encoder.encode(0, p, kFlagTotal);
  } else {
    encoder.encode(p, kFlagTotal - p, kFlagTotal);
  }
  model.learnFlag(hit);
  if (!hit) {
    encoder.encode(cumulativeBelow(table, byte), static_cast<std::uint32_t>(table.freq[byte]),
                   static_cast<std::uint32_t>(table.sum - table.mpsFreq));
  }
  model.learn(byte, byteIndex + 1);
}

// Restores the byte at byteIndex into history[byteIndex]. Returns false when
// the stream names a count outside its total, which no encoder writes.
template <class Variant>
bool decodeByte(model::ByteModel<Variant>& model, coder::RangeDecoder& decoder,
                std::uint8_t* history, std::uint32_t byteIndex) {
  model.predict(byteIndex);
  const model::FrequencyTable& table = model.table();
  const std::uint32_t p = model.flagProbability();
  const std::uint32_t flagTarget = decoder.target(kFlagTotal);
  if (flagTarget >= kFlagTotal) return false;
  const bool hit = flagTarget < p;
  if (hit) {
    decoder.consume(0, p, kFlagTotal);
  } else {
    decoder.consume(p, kFlagTotal - p, kFlagTotal);
  }
  model.learnFlag(hit);
  std::uint8_t byte = table.mps;
  if (!hit) {
    const auto total = static_cast<std::uint32_t>(table.sum - table.mpsFreq);
    const std::uint32_t t = decoder.target(total);
    if (t >= total) return false;
    std::uint32_t cum = 0;
    std::size_t s = 0;
    for (;; ++s) {
      if (s == table.mps) continue;
      const auto f = static_cast<std::uint32_t>(table.freq[s]);
      if (t < cum + f) break;
      cum += f;
    }
    byte = static_cast<std::uint8_t>(s);
    decoder.consume(cum, static_cast<std::uint32_t>(table.freq[s]), total);
  }
  history[byteIndex] = byte;
  model.learn(byte, byteIndex + 1);
  return true;
}

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_CODING_SEQUENCE_H_
