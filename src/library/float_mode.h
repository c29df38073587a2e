// FloatModeScope: the floating-point modes the model computes in, for the
// life of the object, and the caller's back afterwards.
//
// The model's bits depend on the rounding mode and, on x87, on the
// precision field: a caller (or a library it loaded) may have changed
// either, and both are per thread. On x86: x87 control word 0x137F (all
// exceptions masked, 64-bit significand, round to nearest) and MXCSR 0x1F80
// (the same for SSE, no flush to zero); on aarch64: FPCR 0 (round to
// nearest, no flush to zero); elsewhere the C library's round to nearest.
#ifndef KESTREL_LIBRARY_FLOAT_MODE_H_
#define KESTREL_LIBRARY_FLOAT_MODE_H_

#include <cstdint>

namespace kestrel::library {

class FloatModeScope {
 public:
  FloatModeScope();
  ~FloatModeScope();
  FloatModeScope(const FloatModeScope&) = delete;
  FloatModeScope& operator=(const FloatModeScope&) = delete;

 private:
  std::uint64_t saved_[2] = {};
};

}  // namespace kestrel::library

#endif  // KESTREL_LIBRARY_FLOAT_MODE_H_
