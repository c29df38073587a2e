// Status: how a compression or restoration run ended, grouped by cause.
#ifndef KESTREL_FORMAT_STATUS_H_
#define KESTREL_FORMAT_STATUS_H_

namespace kestrel::format {

enum class Status {
  kOk,
  // Bad input.
  kInputTooLarge,       // 2^31 bytes or more: the header and the tree can't hold it
  kFileTooShort,        // a compressed file of fewer than 20 bytes
  kBadHeader,           // a setting or length the encoder never writes
  kLengthBeyondStream,  // originalLength more than the coded stream can hold
  kLengthOverLimit,     // originalLength above the caller's cap
  kDataEndsEarly,       // the coded data ran out before the last byte
  kDamagedData,         // a decoded count outside its total
  kTrailingData,        // bytes left after the last byte was restored
  // Resources.
  kOutOfMemory,
};

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_STATUS_H_
