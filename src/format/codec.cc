// Whole-buffer runs of the encoder and the decoder.
#include "format/codec.h"

#include <new>

#include "coder/range_decoder.h"
#include "coder/range_encoder.h"
#include "format/byte_order.h"
#include "format/coding_sequence.h"
#include "model/arithmetic.h"
#include "model/byte_model.h"
#include "model/context_tree.h"

namespace kestrel::format {

using model::ByteModel;

// Turns a whole buffer into a header plus a range-coded stream and back, with one ByteModel that a
// Codec keeps between runs. Both directions call modelFor, then setUp, then take one step per
// byte; the decoder's own output serves as its model's history. Compressing writes the header
// first and flushes the coder last. Restoring checks the header and the length limits before it
// sets up a model, and accepts a file only if the stream is used up exactly. An allocation failure
// during a run is caught and returned as a Status.
static_assert(kMaxModelBlocks == model::kMaxTreeBlocks,
              "the codec's block limit is the context tree's");

namespace {

// Selects the low nine bits of the byte index: a run of 1200 bytes reports checkpoints at 0, 512
// and 1024.
constexpr std::uint32_t kCheckpointMask = 511;

template <class Variant>
Progress progressOf(const ByteModel<Variant>& model, std::uint32_t byteIndex, std::size_t inputPos,
                    std::size_t outputPos) {
  return {byteIndex, inputPos, outputPos, model.tree().nodeCount(), model.tree().orderCount()};
}

}  // namespace

template <class Variant>
Codec<Variant>::Codec() = default;
// Destroying model_ needs the complete ByteModel type, which is included here.
template <class Variant>
Codec<Variant>::~Codec() = default;

// The model, new or kept from the last run. REQUIRES: within a try block
// (the first model is allocated here).
template <class Variant>
ByteModel<Variant>* Codec<Variant>::modelFor(const CodecLimits& limits) {
  if (!model_) model_ = std::make_unique<ByteModel<Variant>>(limits.blockLimit);
  // A kept model still carries the last run's limit, so it is set on each call, before the
  // caller's setUp.
  model_->setBlockLimit(limits.blockLimit);
  return model_.get();
}

template <class Variant>
Status Codec<Variant>::compress(const std::uint8_t* input, std::size_t length,
                                const CompressedHeader& settings, std::vector<std::uint8_t>& out,
                                ProgressObserver* observer, const CodecLimits& limits) {
  // Tested on the full size_t, before the cast to 32 bits below could cut a huge length down to a
  // small one.
  if (length > kMaxOriginalLength) return Status::kInputTooLarge;
  // The programs check their options; a library caller gets a status, not
  // an overrun of the active contexts.
  if (settings.maxOrder > kMaxOrder || settings.dictionarySize > kMaxDictionarySize)
    return Status::kBadHeader;
  const auto originalLength = static_cast<std::uint32_t>(length);
  CompressedHeader header = settings;
  // Whatever length the caller left in settings is ignored; the header gets the real one.
  header.originalLength = originalLength;
  try {
    // Twice the input covers nearly all data; hostile data just grows it.
    out.clear();
    out.reserve(kMinFileSize + 2 * length);
    // Makes room for the header, so the encoder's appended bytes start right after it.
    out.resize(kHeaderSize);
    writeHeader(header, out.data());

    ByteModel<Variant>* model = modelFor(limits);
    if (!model->setUp(input, header.maxOrder, nodeBudgetFor(header.dictionarySize)))
      return Status::kOutOfMemory;
    if (observer != nullptr) observer->started(header);
    coder::RangeEncoder encoder(out);
    encoder.start();
    for (std::uint32_t i = 0; i < originalLength; ++i) {
      // Runs before byte i is coded, so the first report comes at 0 bytes, with out.size() already
      // counting the header.
      if ((i & kCheckpointMask) == 0 && observer != nullptr) {
        observer->checkpoint(progressOf(*model, i, i, out.size()));
      }
      encodeByte(*model, encoder, input[i], i);
      // Leaves out holding the header and a partial stream, so the caller must go by the status
      // and not by out's size.
      if (model->outOfMemory()) return Status::kOutOfMemory;
    }
    // Comes before the flush, so the output position reported is eight bytes short of the final
    // file size.
    if (observer != nullptr)
      observer->finished(progressOf(*model, originalLength, length, out.size()));
    encoder.flush();
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

template <class Variant>
Status Codec<Variant>::decompress(const std::uint8_t* file, std::size_t size, ByteBuffer& out,
                                  CompressedHeader& header, ProgressObserver* observer,
                                  const CodecLimits& limits) {
  const Status headerStatus = readHeader(file, size, header);
  if (headerStatus != Status::kOk) return headerStatus;
  // Must precede the allocation: the length is only the file's claim, and it decides how much
  // memory is asked for.
  if (header.originalLength > limits.maxOriginalLength) return Status::kLengthOverLimit;
  const std::uint32_t originalLength = header.originalLength;
  // The nothrow form gives null instead of throwing, since this runs outside decode's try block.
  // An empty original still gets one byte.
  out.data.reset(new (std::nothrow) std::uint8_t[originalLength == 0 ? 1 : originalLength]);
  if (out.data == nullptr) return Status::kOutOfMemory;
  // Set before decoding, so after a failed decode it is still the length the header claims, not
  // the number of bytes restored.
  out.size = originalLength;
  return decode(file, size, out.data.get(), header, observer, limits);
}

template <class Variant>
Status Codec<Variant>::decompressInto(const std::uint8_t* file, std::size_t size, std::uint8_t* out,
                                      std::size_t capacity, CompressedHeader& header,
                                      ProgressObserver* observer, const CodecLimits& limits) {
  const Status headerStatus = readHeader(file, size, header);
  if (headerStatus != Status::kOk) return headerStatus;
  // The caller's buffer can't grow, so a length beyond its capacity is refused before anything is
  // written; both cases give the same status.
  if (header.originalLength > limits.maxOriginalLength || header.originalLength > capacity) {
    return Status::kLengthOverLimit;
  }
  return decode(file, size, out, header, observer, limits);
}

template <class Variant>
Status Codec<Variant>::decode(const std::uint8_t* file, std::size_t size, std::uint8_t* out,
                              const CompressedHeader& header, ProgressObserver* observer,
                              const CodecLimits& limits) {
  const std::uint32_t originalLength = header.originalLength;
  try {
    ByteModel<Variant>* model = modelFor(limits);
    // The model reads its history from out while the loop is filling it, so the buffer must stay
    // in place for the whole run.
    if (!model->setUp(out, header.maxOrder, nodeBudgetFor(header.dictionarySize)))
      return Status::kOutOfMemory;
    if (observer != nullptr) observer->started(header);
    // Starts past the header but counts positions from the start of the file, which lets
    // position() be compared with size below.
    coder::RangeDecoder decoder(file, size, kHeaderSize);
    decoder.start();
    // The encoder's stream opens with four zero bytes, which start() shifts
    // out of the 32-bit window unread: any other value is damage.
    if (readLE32(file + kHeaderSize) != 0) return Status::kDamagedData;
    for (std::uint32_t i = 0; i < originalLength; ++i) {
      if ((i & kCheckpointMask) == 0 && observer != nullptr) {
        observer->checkpoint(progressOf(*model, i, decoder.position(), i));
      }
      // Tested before the overrun, so a step that fails both ways is reported as damage.
      if (!decodeByte(*model, decoder, out, i)) return Status::kDamagedData;
      // Past the end the decoder supplies zeros, which could go on decoding into plausible bytes;
      // stopping here bounds that to one step.
      if (decoder.overrun()) return Status::kDataEndsEarly;
      if (model->outOfMemory()) return Status::kOutOfMemory;
    }
    // With an original length of 0 the loop never runs, and this alone catches a stream too short
    // for start().
    if (decoder.overrun()) return Status::kDataEndsEarly;
    // The decoder takes eight bytes at the start and then as many per pass as the encoder emitted,
    // and the flush adds eight, so a matching stream ends exactly at size.
    if (decoder.position() != size) return Status::kTrailingData;
    // After the encoder's flush the coder's window holds exactly its low:
    // anything else means the header claims bytes that were never coded.
    if (decoder.code() != 0) return Status::kDamagedData;
    // Reached only once the end-of-stream checks have passed, so a refused file never reports
    // finished.
    if (observer != nullptr)
      observer->finished(progressOf(*model, originalLength, decoder.position(), originalLength));
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

template <class Variant>
Status compress(const std::uint8_t* input, std::size_t length, const CompressedHeader& settings,
                std::vector<std::uint8_t>& out, ProgressObserver* observer,
                const CodecLimits& limits) {
  // The temporary Codec lives for this one call, so its model's memory is released on return; hold
  // a Codec to reuse it.
  return Codec<Variant>().compress(input, length, settings, out, observer, limits);
}

template <class Variant>
Status decompress(const std::uint8_t* file, std::size_t size, ByteBuffer& out,
                  CompressedHeader& header, ProgressObserver* observer, const CodecLimits& limits) {
  return Codec<Variant>().decompress(file, size, out, header, observer, limits);
}

// The template bodies are in this source file, so other files can link only the variants
// instantiated here; a new one needs its own lines.
template class Codec<model::ExtendedPrecision>;
template class Codec<model::DoublePrecision>;
template Status compress<model::ExtendedPrecision>(const std::uint8_t*, std::size_t,
                                                   const CompressedHeader&,
                                                   std::vector<std::uint8_t>&, ProgressObserver*,
                                                   const CodecLimits&);
template Status compress<model::DoublePrecision>(const std::uint8_t*, std::size_t,
                                                 const CompressedHeader&,
                                                 std::vector<std::uint8_t>&, ProgressObserver*,
                                                 const CodecLimits&);
template Status decompress<model::ExtendedPrecision>(const std::uint8_t*, std::size_t, ByteBuffer&,
                                                     CompressedHeader&, ProgressObserver*,
                                                     const CodecLimits&);
template Status decompress<model::DoublePrecision>(const std::uint8_t*, std::size_t, ByteBuffer&,
                                                   CompressedHeader&, ProgressObserver*,
                                                   const CodecLimits&);

}  // namespace kestrel::format
