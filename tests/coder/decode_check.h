// Step-by-step check of the range decoder against the encoder's states.
#ifndef KESTREL_TESTS_CODER_DECODE_CHECK_H_
#define KESTREL_TESTS_CODER_DECODE_CHECK_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/coder_examples.h"
#include "coder/range_decoder.h"
#include "coder/range_encoder.h"

namespace kestrel::coder::testing {

// The encoder as it stands after one step.
struct EncoderState {
  std::uint64_t low;
  std::uint32_t range;
  std::uint32_t guards;  // guard firings so far
  std::size_t emitted;   // bytes emitted so far
};

// Runs the encoder over steps; states[k] is its state after step k.
inline std::vector<EncoderState> encodeRecordingStates(const std::vector<Step>& steps,
                                                       std::vector<std::uint8_t>& stream) {
  std::vector<EncoderState> states;
  stream.clear();
  RangeEncoder encoder(stream);
  encoder.start();
  for (const Step& step : steps) {
    encoder.encode(step.cumFreq, step.symFreq, step.totFreq);
    states.push_back({encoder.low(), encoder.range(), encoder.guardCount(), stream.size()});
  }
  encoder.flush();
  return states;
}

// The last eight bytes read, most significant first.
inline std::uint64_t lastEightRead(const std::vector<std::uint8_t>& stream, std::size_t position) {
  std::uint64_t value = 0;
  for (std::size_t i = position - 8; i < position; ++i) value = (value << 8) | stream[i];
  return value;
}

// Decodes stream along steps. After every step the decoder must have found
// the step's event, match the encoder's range and guard count, have read
// 8 + emitted bytes, and hold code = (last eight bytes read) - low.
inline void expectDecodesStepByStep(const std::vector<Step>& steps,
                                    const std::vector<std::uint8_t>& stream,
                                    const std::vector<EncoderState>& states) {
  ASSERT_EQ(steps.size(), states.size());
  RangeDecoder decoder(stream.data(), stream.size(), 0);
  decoder.start();
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    SCOPED_TRACE(::testing::Message() << "step " << k << " (" << step.cumFreq << ", "
                                      << step.symFreq << ", " << step.totFreq << ")");
    const std::uint32_t t = decoder.target(step.totFreq);
    ASSERT_GE(t, step.cumFreq);
    ASSERT_LT(t, step.cumFreq + step.symFreq);
    decoder.consume(step.cumFreq, step.symFreq, step.totFreq);
    const EncoderState& expected = states[k];
    ASSERT_EQ(decoder.range(), expected.range);
    ASSERT_EQ(decoder.guardCount(), expected.guards);
    ASSERT_EQ(decoder.position(), 8 + expected.emitted);
    ASSERT_FALSE(decoder.overrun());
    ASSERT_LT(decoder.code(), decoder.range());
    ASSERT_EQ(lastEightRead(stream, decoder.position()) - decoder.code(), expected.low);
  }
  EXPECT_EQ(decoder.position(), stream.size());
  EXPECT_FALSE(decoder.overrun());
}

}  // namespace kestrel::coder::testing

#endif  // KESTREL_TESTS_CODER_DECODE_CHECK_H_
