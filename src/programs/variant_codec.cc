// kes's runs through libkestrel.
#include "programs/variant_codec.h"

#include <new>

namespace kestrel::programs {

namespace {

// Turns kes's settings and watch into calls on libkestrel and hands back the library's codes.
// Compressing fills a parameter block and copies the result out of the context. Both ways of
// restoring go through restoreInto(), which sizes the buffer, decodes, and clears the output on
// failure; they differ in the variant argument, which is one variant or a first choice with a
// fallback.
int apiVariant(VariantId variant) {
  return variant == VariantId::kExtended ? KESTREL_VARIANT_EXTENDED : KESTREL_VARIANT_DOUBLE;
}

// The senses are opposite: a watch returns true to go on, the callback returns 0. `user` points at
// the caller's own RunWatch, not a copy, so it has to live as long as the run.
int callWatch(const kestrel_progress* progress, void* user) {
  return (*static_cast<const RunWatch*>(user))(*progress) ? 0 : 1;
}

struct ContextFree {
  void operator()(kestrel_cctx* cctx) const { kestrel_cctx_free(cctx); }
  void operator()(kestrel_dctx* dctx) const { kestrel_dctx_free(dctx); }
};

// Sized by the header, which the library checks again before it writes.
std::int64_t restoreInto(int variant, const std::uint8_t* file, std::size_t size, RestoredData& out,
                         const RunWatch& watch, int* used) {
  const std::int64_t length = kestrel_decompressed_size(file, size);
  if (length < 0) return length;
  const auto bytes = static_cast<std::size_t>(length);
  // An empty original still gets one byte of storage, so data is non-null after a success.
  out.data.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
  const std::unique_ptr<kestrel_dctx, ContextFree> context(kestrel_dctx_create());
  if (out.data == nullptr || !context) {
    out = RestoredData{};
    return KESTREL_ERROR_OUT_OF_MEMORY;
  }
  if (watch) kestrel_dctx_set_progress(context.get(), callWatch, const_cast<RunWatch*>(&watch));
  const std::int64_t result =
      kestrel_dctx_decompress(context.get(), out.data.get(), bytes, file, size, variant, used);
  if (result < 0) {
    // A failed or cancelled run may have filled part of the buffer; dropping it leaves the caller
    // no half-restored data.
    out = RestoredData{};
    return result;
  }
  out.size = bytes;
  return result;
}

}  // namespace

const char* variantName(VariantId variant) {
  return variant == VariantId::kExtended ? "extended" : "double";
}

VariantId otherVariant(VariantId variant) {
  return variant == VariantId::kExtended ? VariantId::kDouble : VariantId::kExtended;
}

std::int64_t compressWith(VariantId variant, const std::uint8_t* input, std::size_t length,
                          const format::CompressedHeader& settings, std::vector<std::uint8_t>& out,
                          const RunWatch& watch) {
  const std::unique_ptr<kestrel_cctx, ContextFree> context(kestrel_cctx_create());
  if (!context) return KESTREL_ERROR_OUT_OF_MEMORY;
  kestrel_params params;
  kestrel_params_init(&params);
  params.variant = apiVariant(variant);
  params.max_order = settings.maxOrder;
  params.memory_mib = settings.dictionarySize;
  if (watch) {
    params.progress = callWatch;
    params.progress_user = const_cast<RunWatch*>(&watch);
  }
  // Nothing here frees these bytes; they are copied into `out` while the context still lives.
  const void* held = nullptr;
  const std::int64_t size =
      kestrel_cctx_compress_held(context.get(), input, length, &params, &held);
  if (size < 0) return size;
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(held);
    out.assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return KESTREL_ERROR_OUT_OF_MEMORY;
  }
  return size;
}

std::int64_t decompressWith(VariantId variant, const std::uint8_t* file, std::size_t size,
                            RestoredData& out, const RunWatch& watch) {
  return restoreInto(apiVariant(variant), file, size, out, watch, nullptr);
}

EitherVariantResult decompressEither(VariantId first, const std::uint8_t* file, std::size_t size,
                                     RestoredData& out, const RunWatch& watch) {
  // Starts as the first variant, so that a failure before any decoding still names that one.
  int used = apiVariant(first);
  const std::int64_t result = restoreInto(
      first == VariantId::kExtended ? KESTREL_VARIANT_EITHER : KESTREL_VARIANT_EITHER_DOUBLE_FIRST,
      file, size, out, watch, &used);
  const VariantId read =
      used == KESTREL_VARIANT_EXTENDED ? VariantId::kExtended : VariantId::kDouble;
  // With the extended variant first, a size read by the double one gives {size, kDouble, true}; a
  // refusal gives false in the last place.
  return {result, read, result >= 0 && read != first};
}

}  // namespace kestrel::programs
