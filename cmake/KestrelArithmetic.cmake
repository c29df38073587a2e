# Which arithmetic the extended variant computes in, decided once for every
# target: the x87 unit where long double is its 80-bit format, else (or with
# -DKESTREL_SOFT_EXTENDED=ON) the same arithmetic in software, which needs
# unsigned 128-bit integers. Both give the same bits. A host with neither is
# refused, as is one whose binary64 carries excess precision, rather than
# building programs whose files no other build restores.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <limits>
#if !defined(__x86_64__) && !defined(__i386__)
#error "no x87 unit"
#endif
static_assert(std::numeric_limits<long double>::digits == 64, "long double is not x87 extended");
int main() { return 0; }
]] KESTREL_HAVE_X87_LONG_DOUBLE)
if(NOT KESTREL_SOFT_EXTENDED AND NOT KESTREL_HAVE_X87_LONG_DOUBLE)
  message(STATUS "No x87 80-bit long double on ${CMAKE_SYSTEM_PROCESSOR}: the extended variant "
                 "computes in software")
  set(KESTREL_SOFT_EXTENDED ON)
endif()
if(KESTREL_SOFT_EXTENDED)
  check_cxx_source_compiles([[
#if !defined(__SIZEOF_INT128__)
#error "no unsigned 128-bit integers"
#endif
int main() { return 0; }
]] KESTREL_HAVE_INT128)
  if(NOT KESTREL_HAVE_INT128)
    message(FATAL_ERROR
      "Kestrel's extended variant computes in x87 80-bit long double or, in software, with "
      "unsigned 128-bit integers; this compiler and target (${CMAKE_SYSTEM_PROCESSOR}, flags "
      "'${CMAKE_CXX_FLAGS}') have neither. Build for a 64-bit target with GCC or Clang, or on "
      "x86 without -mlong-double-64/-mlong-double-128.")
  endif()
  add_compile_definitions(KESTREL_SOFT_EXTENDED=1)
  message(STATUS "Extended variant: software arithmetic (SoftExtended)")
else()
  message(STATUS "Extended variant: the x87 unit (long double)")
endif()

check_cxx_source_compiles([[
#include <cfloat>
#if FLT_EVAL_METHOD != 0
#error "floating point is evaluated with excess precision"
#endif
int main() { return 0; }
]] KESTREL_HAVE_EXACT_DOUBLE)
if(NOT KESTREL_HAVE_EXACT_DOUBLE)
  message(FATAL_ERROR
    "Kestrel's double variant needs binary64 arithmetic without excess "
    "precision (FLT_EVAL_METHOD 0), which this compiler and target "
    "(${CMAKE_SYSTEM_PROCESSOR}, flags '${CMAKE_CXX_FLAGS}') lack. Programs "
    "built here would write files that no other double build restores. On "
    "32-bit x86 add -msse2 -mfpmath=sse.")
endif()
