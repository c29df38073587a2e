// kes -l: what the headers of compressed files say, on standard output.
//
//   Compressed     Original  Ratio  Order   Memory  Name
//        4,939       20,000  0.247    256  512 MiB  notes.txt.ari
// a heading, a line per file and, for more than one file, the totals. Only
// the header is looked at: -t checks the coded data.
#ifndef KESTREL_PROGRAMS_KES_LIST_H_
#define KESTREL_PROGRAMS_KES_LIST_H_

#include <cstdint>
#include <string>

#include "programs/kes_report.h"

namespace kestrel::programs {

class KesList {
 public:
  explicit KesList(KesReport& report) : report_(report) {}
  // `file` as given; "-" is standard input.
  void add(const std::string& file);
  // The totals, when more than one file was listed.
  void finish();

 private:
  KesReport& report_;
  bool headingShown_ = false;
  int files_ = 0;
  std::uint64_t compressed_ = 0;
  std::uint64_t original_ = 0;
};

}  // namespace kestrel::programs

#endif  // KESTREL_PROGRAMS_KES_LIST_H_
