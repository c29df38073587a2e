// kes entry point; also run as unkes, the same as kes -d.
#include "programs/programs.h"

int main(int argc, char** argv) { return kestrel::programs::runKes(argc, argv); }
