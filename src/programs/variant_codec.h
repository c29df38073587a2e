// The arithmetic variants chosen at run time, for the programs that hold
// both: kes, and kestrel_d when it names the variant that wrote a file it
// can't read.
//
// Nothing in a compressed file says which variant wrote it. A file decoded
// by the wrong variant almost always fails the checks that the coded stream
// is consumed exactly (it ends early, has bytes left over, or ends in a
// state the encoder never leaves), so a file that one variant refuses that
// way and the other consumes exactly was written by the other. There is no
// checksum: a wrong-variant decode that passes every check, however rare,
// can't be told from a right one.
#ifndef KESTREL_PROGRAMS_VARIANT_CODEC_H_
#define KESTREL_PROGRAMS_VARIANT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "format/codec.h"
#include "format/header.h"
#include "format/status.h"
#include "model/arithmetic.h"

namespace kestrel::programs {

enum class VariantId { kExtended, kDouble };

template <class Variant>
constexpr VariantId variantIdOf() {
  return std::is_same_v<Variant, model::ExtendedPrecision> ? VariantId::kExtended
                                                           : VariantId::kDouble;
}

// "extended" or "double".
const char* variantName(VariantId variant);
VariantId otherVariant(VariantId variant);
// The installed name of the variant's decoder: kestrel_d or kestrel_d-double.
const char* decoderProgramName(VariantId variant);

// Puts the processor in the mode the variant computes in (the x87 control
// word of the extended variant). Call before every run of that variant.
void prepareVariant(VariantId variant);

// format::compress and format::decompress of the variant, after
// prepareVariant.
format::Status compressWith(VariantId variant, const std::uint8_t* input, std::size_t length,
                            const format::CompressedHeader& settings,
                            std::vector<std::uint8_t>& out,
                            format::ProgressObserver* observer = nullptr);
format::Status decompressWith(VariantId variant, const std::uint8_t* file, std::size_t size,
                              format::ByteBuffer& out, format::CompressedHeader& header,
                              format::ProgressObserver* observer = nullptr);

// True for the outcomes in which the coded stream did not fit the header
// under the variant that decoded it, the ones another variant may read
// exactly. Header refusals and lack of memory are the same in every variant.
bool mayBeOtherVariant(format::Status status);

struct EitherVariantResult {
  format::Status status;  // kOk, or the first variant's failure
  VariantId variant;      // the one that read the file, or the first
  bool otherVariant;      // the first refused it and the other read it
};

// Decodes with `first`, and when that fails as mayBeOtherVariant says, with
// the other variant. The observer sees each attempt from its start.
EitherVariantResult decompressEither(VariantId first, const std::uint8_t* file, std::size_t size,
                                     format::ByteBuffer& out, format::CompressedHeader& header,
                                     format::ProgressObserver* observer = nullptr);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_VARIANT_CODEC_H_
