// kestrel_d entry point; KESTREL_VARIANT names the arithmetic variant.
#include "model/arithmetic.h"
#include "programs/programs.h"

int main(int argc, char** argv) {
  return kestrel::programs::runDecoder<KESTREL_VARIANT>(argc, argv);
}
