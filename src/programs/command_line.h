// The encoder's options.
//
// Options are the leading arguments that begin with '/'. Each is classified
// by ordering tests, not by its letter: with S the argument without its
// slash, compared case-insensitively,
//   S before "h"  -> the usage text ("/?", "/", "/a", "/5", ...)
//   S after "o"   -> maxOrder from the number after the first two characters
//   S after "m"   -> dictionarySize, likewise ("/o" alone sets it to 0)
//   otherwise     -> invalid ("/h" included).
// An argument that begins with '/' and holds a second '/' is an absolute
// path: it ends the options and is the source ("//book1" for /book1).
#ifndef KESTREL_PROGRAMS_COMMAND_LINE_H_
#define KESTREL_PROGRAMS_COMMAND_LINE_H_

#include <cstdint>

#include "format/header.h"

namespace kestrel::programs {

// <0, 0, >0 as a sorts before, equal to, after b: unsigned characters after
// conversion to lower case; a proper prefix sorts first.
int compareIgnoringCase(const char* a, const char* b);

// Decimal reading as atoi does it: leading blanks, an optional sign, digits
// up to the first non-digit; no digits give 0. Values beyond the 32-bit
// signed range saturate to it. The result is that int's bits, unsigned.
std::uint32_t readDecimal(const char* text);

struct EncoderOptions {
  enum class Outcome { kRun, kUsage, kInvalid };
  Outcome outcome = Outcome::kRun;
  format::CompressedHeader settings;  // maxOrder and dictionarySize
  int firstFileArgument = 1;          // index of the source in argv
};

EncoderOptions parseEncoderOptions(int argc, const char* const* argv);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_COMMAND_LINE_H_
