// The arithmetic variants chosen at run time.
#include "programs/variant_codec.h"

#include <type_traits>

#include "model/arithmetic.h"
#include "programs/platform.h"

namespace kestrel::programs {

const char* variantName(VariantId variant) {
  return variant == VariantId::kExtended ? model::ExtendedPrecision::kName
                                         : model::DoublePrecision::kName;
}

VariantId otherVariant(VariantId variant) {
  return variant == VariantId::kExtended ? VariantId::kDouble : VariantId::kExtended;
}

const char* decoderProgramName(VariantId variant) {
  return variant == VariantId::kExtended ? "kestrel_d" : "kestrel_d-double";
}

void prepareVariant(VariantId variant) {
  // Only an extended variant that computes on the x87 unit needs its mode;
  // binary64 is computed in SSE registers, which that mode leaves alone.
  if constexpr (model::kComputesOnX87Unit<model::ExtendedPrecision>) {
    if (variant == VariantId::kExtended) setExtendedPrecisionMode();
  }
}

format::Status compressWith(VariantId variant, const std::uint8_t* input, std::size_t length,
                            const format::CompressedHeader& settings,
                            std::vector<std::uint8_t>& out, format::ProgressObserver* observer) {
  prepareVariant(variant);
  return variant == VariantId::kExtended
             ? format::compress<model::ExtendedPrecision>(input, length, settings, out, observer)
             : format::compress<model::DoublePrecision>(input, length, settings, out, observer);
}

format::Status decompressWith(VariantId variant, const std::uint8_t* file, std::size_t size,
                              format::ByteBuffer& out, format::CompressedHeader& header,
                              format::ProgressObserver* observer) {
  prepareVariant(variant);
  return variant == VariantId::kExtended
             ? format::decompress<model::ExtendedPrecision>(file, size, out, header, observer)
             : format::decompress<model::DoublePrecision>(file, size, out, header, observer);
}

bool mayBeOtherVariant(format::Status status) {
  return status == format::Status::kDataEndsEarly || status == format::Status::kDamagedData ||
         status == format::Status::kTrailingData;
}

EitherVariantResult decompressEither(VariantId first, const std::uint8_t* file, std::size_t size,
                                     format::ByteBuffer& out, format::CompressedHeader& header,
                                     format::ProgressObserver* observer) {
  const format::Status status = decompressWith(first, file, size, out, header, observer);
  if (!mayBeOtherVariant(status)) return {status, first, false};
  // The first attempt's output is garbage; it goes before the second is sized.
  out = format::ByteBuffer{};
  const VariantId second = otherVariant(first);
  if (decompressWith(second, file, size, out, header, observer) == format::Status::kOk) {
    return {format::Status::kOk, second, true};
  }
  out = format::ByteBuffer{};
  return {status, first, false};
}

}  // namespace kestrel::programs
