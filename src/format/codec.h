// Whole-buffer compression and restoration, the runs both programs make.
//
// compress: header, set-up, every byte's events, flush; the output is the
// complete compressed file. decompress: header check, set-up, every byte,
// and the checks that the coded data was consumed exactly.
// Neither prints; an observer sees the run's milestones.
#ifndef KESTREL_FORMAT_CODEC_H_
#define KESTREL_FORMAT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/header.h"
#include "format/status.h"

namespace kestrel::model {
template <class Variant>
class ByteModel;
}  // namespace kestrel::model

namespace kestrel::format {

// The most 1 MiB blocks a run's model takes: 4095 MiB of budget and the
// tree's overshoot. The model's own figure, kept here so that the codec's
// callers need no model header (codec.cc checks that the two agree).
inline constexpr std::uint32_t kMaxModelBlocks = 4096;

// The run's counters as the progress line shows them.
struct Progress {
  std::uint32_t byteIndex;   // bytes done so far
  std::size_t inputPos;      // bytes of the input consumed (decoder: header included)
  std::size_t outputPos;     // bytes of the output written
  std::uint32_t nodeCount;   // tree nodes allocated
  std::uint32_t orderCount;  // active contexts, as the last update left them
};

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // After the model is set up, before the first byte.
  virtual void started(const CompressedHeader& /*header*/) {}
  // Before byte i's steps, for every i that is a multiple of 512.
  virtual void checkpoint(const Progress& /*progress*/) {}
  // After the last byte; the encoder's outputPos leaves out the flush bytes.
  virtual void finished(const Progress& /*progress*/) {}
};

// Restored data: sized by the header, left uninitialised until written, so
// that a header's length costs no memory before the data is decoded.
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

struct CodecLimits {
  std::uint32_t maxOriginalLength = kMaxOriginalLength;
  std::uint32_t blockLimit = kMaxModelBlocks;  // 1 MiB blocks the tree may take
};

// Runs one after another that share the model's memory: each run starts from
// a new model, as the functions below do, but the tree keeps the blocks it
// obtained (for callers that make many short runs, such as the fuzz targets).
template <class Variant>
class Codec {
 public:
  Codec();
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // As compress() and decompress() below.
  Status compress(const std::uint8_t* input, std::size_t length, const CompressedHeader& settings,
                  std::vector<std::uint8_t>& out, ProgressObserver* observer = nullptr,
                  const CodecLimits& limits = {});
  Status decompress(const std::uint8_t* file, std::size_t size, ByteBuffer& out,
                    CompressedHeader& header, ProgressObserver* observer = nullptr,
                    const CodecLimits& limits = {});

  // As decompress, into out[0..capacity): kLengthOverLimit also for a
  // header's length above capacity, before anything is written.
  Status decompressInto(const std::uint8_t* file, std::size_t size, std::uint8_t* out,
                        std::size_t capacity, CompressedHeader& header,
                        ProgressObserver* observer = nullptr, const CodecLimits& limits = {});

 private:
  model::ByteModel<Variant>* modelFor(const CodecLimits& limits);
  Status decode(const std::uint8_t* file, std::size_t size, std::uint8_t* out,
                const CompressedHeader& header, ProgressObserver* observer,
                const CodecLimits& limits);

  std::unique_ptr<model::ByteModel<Variant>> model_;
};

// Returns kOk with the whole file in `out`; kInputTooLarge for 2^31 bytes or
// more; kBadHeader for settings above 1024 or 4095; kOutOfMemory when a
// buffer or node block can't be had.
template <class Variant>
Status compress(const std::uint8_t* input, std::size_t length, const CompressedHeader& settings,
                std::vector<std::uint8_t>& out, ProgressObserver* observer = nullptr,
                const CodecLimits& limits = {});

// Restores a whole compressed file. Returns kOk with the data in `out`;
// kFileTooShort, kBadHeader, kLengthBeyondStream, kLengthOverLimit for a
// file the encoder never writes, before anything is allocated; kDataEndsEarly, kDamagedData,
// kTrailingData when the coded stream doesn't fit the header's length; kOutOfMemory. `header` is
// filled in as soon as it has been read.
template <class Variant>
Status decompress(const std::uint8_t* file, std::size_t size, ByteBuffer& out,
                  CompressedHeader& header, ProgressObserver* observer = nullptr,
                  const CodecLimits& limits = {});

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_CODEC_H_
