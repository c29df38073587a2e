// Worked range-coder streams: coding steps and the exact bytes they give.
//
// Shared by the encoder and decoder tests so both sides are held to the same
// streams. Streams without a published worked example (the carry and the
// normalisation boundaries) come from an independent model of the coder's
// arithmetic; each one's comment gives the state that makes it interesting.
#ifndef KESTREL_TESTS_CODER_CODER_EXAMPLES_H_
#define KESTREL_TESTS_CODER_CODER_EXAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::coder::testing {

struct Step {
  std::uint32_t cumFreq;
  std::uint32_t symFreq;
  std::uint32_t totFreq;
};

struct CoderExample {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::uint8_t> stream;  // normalisation bytes, then the 8 flush bytes
  std::uint32_t finalRange;          // range after the last step
  std::uint32_t guards;              // times the carry guard fires
};

inline std::ostream& operator<<(std::ostream& os, const CoderExample& example) {
  return os << example.name;
}

inline std::vector<Step> repeated(const Step& step, int times) {
  return std::vector<Step>(static_cast<std::size_t>(times), step);
}

inline std::vector<Step> concat(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Four steps (c, 1, 256) each write roughly the byte c and shift it up: the
// pending word ends as 12 34 56 77 with range 0xFFFFFC00, so the bytes a wider
// normalisation emits are distinct and their order shows.
inline std::vector<Step> distinctPendingWord() {
  return {{0x12, 1, 256}, {0x34, 1, 256}, {0x56, 1, 256}, {0x78, 1, 256}};
}

inline const std::vector<CoderExample>& coderExamples() {
  static const std::vector<CoderExample> examples = {
      {"StartThenFlush", {}, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFFFFFFFFu, 0},
      // low 1, range 16,777,214: one byte out, both shift by 8.
      {"BottomFlagEvent", {{0, 64, 16384}}, {0, 0, 0, 0, 0, 0, 0, 1, 0}, 0xFFFFFE00u, 0},
      {"TopFlagEvent", {{64, 16320, 16384}}, {0, 0, 0, 0, 1, 0, 0, 0}, 0xFEFFFFFFu, 0},
      {"ThreeUpperHalves", repeated({1, 1, 2}, 3), {0, 0, 0, 0, 0xE0, 0, 0, 0}, 0x1FFFFFFFu, 0},
      // The eighth shift leaves a pending FF FF FF FF: the guard fires once.
      // The FF FF FF FE pending after the fourth step takes no carry.
      {"GuardFires",
       repeated({255, 1, 256}, 8),
       {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 8, 0, 0, 0, 0},
       0xFF000000u,
       1},
      // A pending FF FF FF FE left by the tenth step is raised to all ones by
      // the eleventh step's carry; the guard never fires.
      {"CarryRaisesPendingFeWithoutGuard",
       {{254, 2, 256},
        {0, 128, 256},
        {0, 128, 256},
        {255, 1, 256},
        {255, 1, 256},
        {255, 1, 256},
        {254, 2, 256},
        {254, 2, 256},
        {1, 255, 256},
        {0, 128, 256},
        {255, 1, 256}},
       {0, 0, 0, 0, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 9, 0x0C, 0},
       0xFEFFF400u,
       0},
      // Steps 1-5 keep the interval around 0x13000000 00000000 until the four
      // zero bytes have left: the pending word is 0x12FFFFFF, low's lower word
      // 0xF100D000. Step 6 starts above the boundary and carries into it.
      {"CarryIntoPending12FFFFFF",
       {{18, 2, 256}, {127, 2, 256}, {128, 2, 256}, {0, 2, 256}, {7, 2, 256}, {120, 16, 256}},
       {0, 0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0xC8, 0xF9},
       0x01FFFF0Fu,
       0},
      // Normalisation boundaries, range after the step in the name.
      {"Range00FFFFFFEmitsOneByte", {{1, 1, 256}}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0xFFFFFF00u, 0},
      {"Range01000000EmitsNothing",
       {{0, 2, 131071}, {0, 255, 65279}},
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
       0x01000000u,
       0},
      {"Range00010000EmitsOneByte",
       concat(distinctPendingWord(), {{0, 1, 65534}}),
       {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x77, 0xCC, 0x53, 0x99, 0x01, 0x00},
       0x01000000u,
       0},
      {"Range0000FFFFEmitsTwoBytes",
       concat(distinctPendingWord(), {{0, 1, 65535}}),
       {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x77, 0xCC, 0x53, 0x99, 0x01, 0x00, 0x00},
       0xFFFF0000u,
       0},
      // (0, 1, 2) halves the range first so that totFreq <= 2^23 can reach
      // a range of 0x100 and 0xFF.
      {"Range00000100EmitsTwoBytes",
       concat(distinctPendingWord(), {{0, 1, 2}, {0, 1, 8323579}}),
       {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x77, 0xCC, 0x53, 0x99, 0x02, 0x00, 0x00},
       0x01000000u,
       0},
      {"Range000000FFEmitsThreeBytes",
       concat(distinctPendingWord(), {{0, 1, 2}, {0, 1, 8355966}}),
       {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x77, 0xCC, 0x53, 0x99, 0x02, 0x00, 0x00, 0x00},
       0xFF000000u,
       0},
  };
  return examples;
}

}  // namespace kestrel::coder::testing

#endif  // KESTREL_TESTS_CODER_CODER_EXAMPLES_H_
