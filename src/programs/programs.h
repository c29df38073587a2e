// The kestrel and kestrel_d programs, over an arithmetic variant.
#ifndef KESTREL_PROGRAMS_PROGRAMS_H_
#define KESTREL_PROGRAMS_PROGRAMS_H_

namespace kestrel::programs {

// Each returns the process exit status: 0 for a finished run or the usage
// text, 1 for every failure, after its one-line message.
template <class Variant>
int runEncoder(int argc, const char* const* argv);

template <class Variant>
int runDecoder(int argc, const char* const* argv);

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_PROGRAMS_H_
