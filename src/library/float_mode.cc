// FloatModeScope per processor family.
#include "library/float_mode.h"

#include <cfenv>

namespace kestrel::library {

#if defined(__x86_64__) || defined(__i386__)

// Saves the thread's floating-point control state, installs fixed modes and restores the saved
// state on destruction, through the implementation compiled in for the processor family.
FloatModeScope::FloatModeScope() {
  std::uint16_t control = 0;
  std::uint32_t sse = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  __asm__ volatile("stmxcsr %0" : "=m"(sse));
  // The destructor relies on this order: x87 control word first, MXCSR second.
  saved_[0] = control;
  saved_[1] = sse;
  const std::uint16_t model = 0x137F;
  // Exceptions masked, round to nearest, no flush to zero or denormals as
  // zero; the sticky flags cleared.
  const std::uint32_t modelSse = 0x1F80;
  __asm__ volatile("fldcw %0" : : "m"(model));
  __asm__ volatile("ldmxcsr %0" : : "m"(modelSse));
}

FloatModeScope::~FloatModeScope() {
  const auto control = static_cast<std::uint16_t>(saved_[0]);
  const auto sse = static_cast<std::uint32_t>(saved_[1]);
  __asm__ volatile("fldcw %0" : : "m"(control));
  // MXCSR also holds the SSE sticky flags, so those raised during the scope are replaced by the
  // caller's saved ones.
  __asm__ volatile("ldmxcsr %0" : : "m"(sse));
}

#elif defined(__aarch64__)

FloatModeScope::FloatModeScope() {
  std::uint64_t control = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(control));
  saved_[0] = control;
  __asm__ volatile("msr fpcr, %0" : : "r"(std::uint64_t{0}));
}

FloatModeScope::~FloatModeScope() { __asm__ volatile("msr fpcr, %0" : : "r"(saved_[0])); }

#else

FloatModeScope::FloatModeScope() {
  // Only the rounding direction is kept here, so saved_[1] stays unused.
  saved_[0] = static_cast<std::uint64_t>(std::fegetround());
  std::fesetround(FE_TONEAREST);
}

FloatModeScope::~FloatModeScope() { std::fesetround(static_cast<int>(saved_[0])); }

#endif

}  // namespace kestrel::library
