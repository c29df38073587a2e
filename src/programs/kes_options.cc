// kes's command line.
#include "programs/kes_options.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "programs/platform.h"

namespace kestrel::programs {

namespace {

// Values of the options that have no short letter.
enum : int {
  // Starting above the range of a character keeps these values apart from the letters and digits
  // that getopt_long returns for the short options; the entries after it count on from 257.
  kRemoveOption = 256,
  kOrderOption,
  kMemoryOption,
  kVariantOption,
  kFastOption,
  kBestOption,
  kWorkLimitOption
};

// A colon marks an option that takes an argument. Each digit is an option of its own, so -19 is
// read as -1 and then -9 and ends as level 9.
constexpr char kShortOptions[] = "0123456789cdfhklM:o:qtT:vVz";
// With a null flag, getopt_long returns an entry's last field, so long names that share a value,
// such as --stdout and --to-stdout, reach the same case as -c. A new option needs a case in
// parseKesOptions, and the all-zero entry must stay last, since it ends the search.
constexpr option kLongOptions[] = {
    {"compress", no_argument, nullptr, 'z'},
    {"decompress", no_argument, nullptr, 'd'},
    {"uncompress", no_argument, nullptr, 'd'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"stdout", no_argument, nullptr, 'c'},
    {"to-stdout", no_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"keep", no_argument, nullptr, 'k'},
    {"rm", no_argument, nullptr, kRemoveOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"order", required_argument, nullptr, kOrderOption},
    {"memory", required_argument, nullptr, kMemoryOption},
    {"variant", required_argument, nullptr, kVariantOption},
    {"fast", no_argument, nullptr, kFastOption},
    {"best", no_argument, nullptr, kBestOption},
    {"memlimit", required_argument, nullptr, 'M'},
    {"memory-limit", required_argument, nullptr, 'M'},
    {"threads", required_argument, nullptr, 'T'},
    {"work-limit", required_argument, nullptr, kWorkLimitOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The decimal digits at the start of text, at most `limit`: the rest of the
// text after them, or null when there are none or they exceed the limit.
const char* readDigits(const char* text, std::uint64_t limit, std::uint64_t& number) {
  number = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<std::uint64_t>(*p - '0');
    // Checked after each digit, so number is at most the limit before the next multiplication by
    // ten. With the largest limit used here, 2^50, that product stays far below 2^64.
    if (number > limit) return nullptr;
  }
  // An unmoved p means no digit was read, so an empty text, a sign or a bare K is refused.
  return p == text ? nullptr : p;
}

// Digits only, at most `limit`; `suffixes` may follow the digits.
bool readNumber(const char* text, std::uint32_t limit, std::uint32_t& value,
                std::initializer_list<const char*> suffixes = {}) {
  std::uint64_t number = 0;
  const char* p = readDigits(text, limit, number);
  if (p == nullptr) return false;
  // The digits must reach the end of the text or be followed by exactly one of the suffixes: with
  // M and MiB allowed, 512MiB passes and 512MB fails.
  bool ends = *p == '\0';
  for (const char* suffix : suffixes) ends = ends || std::strcmp(p, suffix) == 0;
  if (!ends) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

// A size in bytes: digits with K, M or G (KiB, MiB, GiB: powers of 1024),
// or a percentage of the physical memory. 0 stands for no limit.
bool readSize(const char* text, std::uint64_t& bytes) {
  std::uint64_t number = 0;
  const char* p = readDigits(text, (std::uint64_t{1} << 50), number);
  if (p == nullptr) return false;
  if (std::strcmp(p, "%") == 0) {
    if (number == 0 || number > 100) return false;
    // Dividing first keeps the product within the memory size, at the cost of fewer than 100
    // bytes: 25% of 8,589,934,592 is 85,899,345 * 25 = 2,147,483,625.
    bytes = physicalMemoryBytes() / 100 * number;
    // Zero would read as no limit, so a percentage that comes to nothing, as when the memory size
    // is reported as 0, is refused.
    return bytes != 0;
  }
  struct Unit {
    const char* shortName;
    const char* longName;
    int shift;
  };
  static const Unit kUnits[] = {{"", "B", 0}, {"K", "KiB", 10}, {"M", "MiB", 20}, {"G", "GiB", 30}};
  // The rest of the text has to equal a unit's name in full and in this case: 800M and 800MiB both
  // give 800 << 20 = 838,860,800, while 800MB and 800m match nothing.
  for (const Unit& unit : kUnits) {
    if (std::strcmp(p, unit.shortName) == 0 || std::strcmp(p, unit.longName) == 0) {
      bytes = number << unit.shift;
      return true;
    }
  }
  return false;
}

// A count with an optional K, M, G or T (powers of 1000).
bool readCount(const char* text, std::uint64_t& count) {
  std::uint64_t number = 0;
  const char* p = readDigits(text, (std::uint64_t{1} << 40), number);
  if (p == nullptr) return false;
  static const std::pair<const char*, std::uint64_t> kUnits[] = {
      {"", 1}, {"K", 1000}, {"M", 1000000}, {"G", 1000000000}, {"T", 1000000000000}};
  for (const auto& [name, scale] : kUnits) {
    if (std::strcmp(p, name) == 0) {
      count = number * scale;
      return true;
    }
  }
  return false;
}

// getopt_long names argv[0] in its messages: while it runs, the program's
// short name stands there.
class ShortProgramName {
 public:
  // With no arguments there is no argv[0] to replace; the null argv_ then makes both the
  // constructor and the destructor leave argv alone.
  ShortProgramName(int argc, char** argv, const char* name) : argv_(argc > 0 ? argv : nullptr) {
    std::snprintf(name_, sizeof name_, "%s", name);
    if (argv_ != nullptr) {
      given_ = argv_[0];
      // argv[0] now points into this object, so it must be put back before the object's life ends.
      argv_[0] = name_;
    }
  }
  // Runs on the early returns for usage errors as well, so the caller finds its argv[0] again
  // whichever way parsing ends.
  ~ShortProgramName() {
    if (argv_ != nullptr) argv_[0] = given_;
  }
  ShortProgramName(const ShortProgramName&) = delete;
  ShortProgramName& operator=(const ShortProgramName&) = delete;

 private:
  char** argv_;
  char* given_ = nullptr;
  char name_[8];
};

// Keeps the options read so far but marks them as not to be run. An empty error means that the
// message is already out, and runKes then prints only its hint at --help.
KesOptions usageError(KesOptions options, std::string error) {
  options.outcome = KesOptions::Outcome::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

// Looks at the part after the last slash, and only at its first two letters: /usr/bin/unkes gives
// unkes, as does any other name that starts with un, and the rest, a null argv0 included, give
// kes. The result is a literal, so it stays valid for the whole run.
const char* kesProgramName(const char* argv0) {
  const char* slash = argv0 == nullptr ? nullptr : std::strrchr(argv0, '/');
  const char* base = slash == nullptr ? argv0 : slash + 1;
  return base != nullptr && std::strncmp(base, "un", 2) == 0 ? "unkes" : "kes";
}

// Works in two passes: getopt_long first fills in the options one by one, so of contradicting
// modes or levels the last wins, and then the file names and the combinations are checked, when
// the order of the options no longer matters. A bad argument returns at once, whereas an unknown
// option only sets failed, so that several are reported in one run.
KesOptions parseKesOptions(int argc, char** argv) {
  KesOptions options;
  const char* name = kesProgramName(argc > 0 ? argv[0] : nullptr);
  // Set before the options are read, so that an explicit -z still makes unkes compress.
  if (std::strcmp(name, "unkes") == 0) options.mode = KesOptions::Mode::kDecompress;

  bool failed = false;
  {
    const ShortProgramName shortName(argc, argv, name);
    optind = 0;  // a full reset, as glibc defines it
    opterr = 1;
    for (;;) {
      const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
      if (c == -1) break;
      switch (c) {
        case 'z': options.mode = KesOptions::Mode::kCompress; break;
        case 'd': options.mode = KesOptions::Mode::kDecompress; break;
        case 't': options.mode = KesOptions::Mode::kTest; break;
        case 'l': options.mode = KesOptions::Mode::kList; break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': options.level = c - '0'; break;
        case kFastOption: options.level = kFastLevel; break;
        case kBestOption: options.level = kMaxLevel; break;
        case 'M':
          if (!readSize(optarg, options.memoryLimit)) {
            return usageError(
                options, std::string("-M: '") + optarg + "' is not a size such as 800M, 2G or 25%");
          }
          // Tells -M 0 from no -M at all, since both leave memoryLimit at 0.
          options.memoryLimitGiven = true;
          break;
        case 'T': {
          std::uint32_t threads = 0;
          if (!readNumber(optarg, 4096, threads)) {
            return usageError(options, std::string("-T: '") + optarg +
                                           "' is not a number of threads from 0 to 4096");
          }
          options.threads = threads;
          break;
        }
        case kWorkLimitOption:
          if (!readCount(optarg, options.workLimit)) {
            return usageError(options, std::string("--work-limit: '") + optarg +
                                           "' is not a count such as 5000000000 or 5G");
          }
          break;
        case 'c': options.toStandardOutput = true; break;
        case 'o':
          // An empty output stands for no -o later on, so an empty name has to be refused here or
          // it would pass unnoticed.
          if (*optarg == '\0') {
            return usageError(options, "-o: the output's name is empty");
          }
          options.output = optarg;
          break;
        case 'f': options.force = true; break;
        case 'k': options.removeSource = false; break;
        case kRemoveOption: options.removeSource = true; break;
        case 'q': ++options.quiet; break;
        case 'v': ++options.verbose; break;
        case kOrderOption:
          // The number goes straight into the settings, and orderGiven records that it came from
          // the command line, since 0 is a valid order and could not serve as a sign of absence.
          if (!readNumber(optarg, format::kMaxOrder, options.settings.maxOrder)) {
            return usageError(
                options, std::string("--order: '") + optarg + "' is not a number from 0 to 1024");
          }
          options.orderGiven = true;
          break;
        case kMemoryOption:
          if (!readNumber(optarg, format::kMaxDictionarySize, options.settings.dictionarySize,
                          {"M", "MiB"})) {
            return usageError(options, std::string("--memory: '") + optarg +
                                           "' is not a number of MiB from 0 to 4095");
          }
          options.memoryGiven = true;
          break;
        case kVariantOption:
          if (std::strcmp(optarg, "extended") == 0) {
            options.variant = VariantId::kExtended;
          } else if (std::strcmp(optarg, "double") == 0) {
            options.variant = VariantId::kDouble;
          } else {
            return usageError(
                options, std::string("--variant: '") + optarg + "' is neither extended nor double");
          }
          break;
        // Reading goes on after -h or -V: the later of the two wins, and a bad option further on
        // still turns the outcome into a usage error.
        case 'h': options.outcome = KesOptions::Outcome::kHelp; break;
        case 'V': options.outcome = KesOptions::Outcome::kVersion; break;
        default: failed = true; break;  // getopt_long has said why
      }
    }
  }
  // getopt_long has printed its own message, hence the empty error. Tested before the outcome, so
  // an unknown option outranks -h.
  if (failed) return usageError(options, "");
  if (options.outcome != KesOptions::Outcome::kRun) return options;

  // getopt_long has moved the options ahead of the file names, so these run from optind to the
  // end: in kes a -d b they are a and b.
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  // From here on files holds at least one name, and kes without a FILE behaves as kes - does.
  if (options.files.empty()) options.files.emplace_back("-");

  const bool writes =
      options.mode == KesOptions::Mode::kCompress || options.mode == KesOptions::Mode::kDecompress;
  if (!options.output.empty()) {
    if (!writes) return usageError(options, "-o names an output, and -t and -l write none");
    if (options.toStandardOutput) return usageError(options, "-c and -o exclude each other");
    if (options.files.size() > 1)
      return usageError(options, "-o names the output of one FILE only");
  }
  // A compressed file has no end of its own: one after another in a stream
  // could never be told apart again.
  if (options.mode == KesOptions::Mode::kCompress && options.files.size() > 1 &&
      options.toStandardOutput) {
    return usageError(options, "-c compresses one FILE only: a stream holds one compressed file");
  }
  return options;
}

// The text is itself the format string, so a percent sign in it is written twice, and programName
// fills its one %s.
void printKesHelp(const char* programName) {
  std::printf(
      "Usage: %s [OPTION]... [FILE]...\n"
      "Compress each FILE into FILE.ari, or restore it with -d. With no FILE, or\n"
      "when FILE is -, read standard input and write standard output.\n"
      "\n"
      "  -z, --compress     compress (the default of kes)\n"
      "  -d, --decompress   restore FILE.ari into FILE (the default of unkes)\n"
      "  -t, --test         restore in memory only, to check that files are whole\n"
      "  -l, --list         show each file's original size, order, memory and ratio\n"
      "  -c, --stdout       write to standard output; keep the files\n"
      "  -o, --output=NAME  write the output of the one FILE to NAME\n"
      "  -f, --force        replace existing outputs; write compressed data to a\n"
      "                     terminal\n"
      "  -k, --keep         keep the source files (the default)\n"
      "      --rm           remove each source file once its output is checked and\n"
      "                     in place\n"
      "  -q, --quiet        no warnings and no progress; twice, no errors either\n"
      "  -v, --verbose      a line for each file: sizes, ratio, speed, variant,\n"
      "                     settings and the memory its restore needs\n"
      "  -0 ... -9          level: each chooses the order and the model memory for\n"
      "                     the input, within the memory limit; higher levels try\n"
      "                     higher orders, which compress better and run slower\n"
      "                     (default 9, the best the memory limit allows)\n"
      "      --fast         -1\n"
      "      --best         -9, the default\n"
      "  -M, --memlimit=SIZE  the most memory a compression (and so its restore)\n"
      "                     may be given, such as 800M, 2G or 25%% of the RAM\n"
      "                     (default the lower of 1 GiB and a quarter of the\n"
      "                     RAM; 0 for the format's most); restoring refuses a\n"
      "                     file that needs more when -M is given\n"
      "      --order=N      model order limit, 0 to 1024, instead of the level's\n"
      "      --memory=MIB   model memory in MiB, 0 to 4095, instead of the level's\n"
      "                     (as given, whatever the limit)\n"
      "  -T, --threads=N    code up to N FILEs at once (0: one per processor), within\n"
      "                     the memory limit for their sum; outputs and messages\n"
      "                     are those of one thread; one FILE takes one thread\n"
      "      --work-limit=N  refuse to restore a file that may take more than N\n"
      "                     steps (its length times its order + 1), such as 5G;\n"
      "                     a damaged or hostile file can claim hours of work in\n"
      "                     a few bytes (default 0, no limit)\n"
      "      --variant=V    arithmetic variant, extended (default) or double;\n"
      "                     restoring tries it first, then the other\n"
      "  -h, --help         show this help and exit\n"
      "  -V, --version      show the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 if an error occurred, 2 if only warnings did.\n"
      "kes writes the files of kestrel (extended) and kestrel-double: kestrel_d and\n"
      "kestrel_d-double restore them, and kes -d restores theirs.\n",
      programName);
}

void printKesVersion() { std::printf("kes (Kestrel) %s\n", KESTREL_VERSION); }

}  // namespace kestrel::programs
