// kes's runs through libkestrel's C interface, in the terms kes uses: the
// variant it was asked for, settings as a header holds them, a watch on the
// run that may stop it, and restored data sized by the header.
//
// Nothing in a compressed file says which variant wrote it. A file decoded
// by the wrong variant almost always fails the checks that the coded stream
// is consumed exactly, so a file that one variant refuses that way and the
// other consumes exactly was written by the other. There is no checksum: a
// wrong-variant decode that passes every check, however rare, can't be told
// from a right one.
#ifndef KESTREL_PROGRAMS_VARIANT_CODEC_H_
#define KESTREL_PROGRAMS_VARIANT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "format/header.h"
#include "kestrel.h"

namespace kestrel::programs {

enum class VariantId { kExtended, kDouble };

// "extended" or "double".
const char* variantName(VariantId variant);
VariantId otherVariant(VariantId variant);

// Sees every milestone of a run (kestrel_progress); false stops it, and the
// run then returns KESTREL_ERROR_CANCELLED.
using RunWatch = std::function<bool(const kestrel_progress&)>;

// Compresses with `settings`' order and memory into `out`. Returns the
// library's result: the size, or a negative kestrel_error.
std::int64_t compressWith(VariantId variant, const std::uint8_t* input, std::size_t length,
                          const format::CompressedHeader& settings, std::vector<std::uint8_t>& out,
                          const RunWatch& watch = {});

struct RestoredData {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

// Restores with the variant alone. Returns the size or a kestrel_error.
std::int64_t decompressWith(VariantId variant, const std::uint8_t* file, std::size_t size,
                            RestoredData& out, const RunWatch& watch = {});

struct EitherVariantResult {
  std::int64_t status;  // the size, or the first variant's refusal
  VariantId variant;    // the one that read the file, or the first
  bool otherVariant;    // the first refused it and the other read it
};

// Restores with `first`, and when that refusal may be the other variant's,
// with the other. The watch sees each attempt from its start.
EitherVariantResult decompressEither(VariantId first, const std::uint8_t* file, std::size_t size,
                                     RestoredData& out, const RunWatch& watch = {});

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_VARIANT_CODEC_H_
