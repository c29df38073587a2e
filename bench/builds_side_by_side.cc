// Builds side by side: the CPU time of whole compressions and restorations
// by several builds of libkestrel, loaded into one process and run in turn,
// so that a shared, noisy machine slows them alike.
//
//   builds_side_by_side [--rounds N] [--variant extended|double] FILE... -- LIB.so...
//
// Each round runs every library on every file once, compressing then
// restoring (and checking the restored bytes), in the order given. Prints,
// per file and for the total, each library's median seconds of this
// thread's CPU time both ways and its ratio to the first library's; "sizes
// differ" marks a library whose compressed size is not the first one's.
// Pin the process to one processor (taskset -c N) for steadier figures.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kestrel.h"

namespace {

struct Library {
  std::string path;
  decltype(&kestrel_compress) compress;
  decltype(&kestrel_decompress) decompress;
  decltype(&kestrel_params_init) paramsInit;
  decltype(&kestrel_compress_bound) compressBound;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "builds_side_by_side: %s\n", message.c_str());
  std::exit(1);
}

// Each library gets its own copy of the codec (RTLD_LOCAL, DEEPBIND), so
// builds with the same symbols do not share code.
Library load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle == nullptr) fail(std::string("cannot load ") + path + ": " + dlerror());
  Library library{path, nullptr, nullptr, nullptr, nullptr};
  const auto symbol = [&](const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) fail(path + " has no " + name);
    return address;
  };
  library.compress = reinterpret_cast<decltype(library.compress)>(symbol("kestrel_compress"));
  library.decompress = reinterpret_cast<decltype(library.decompress)>(symbol("kestrel_decompress"));
  library.paramsInit =
      reinterpret_cast<decltype(library.paramsInit)>(symbol("kestrel_params_init"));
  library.compressBound =
      reinterpret_cast<decltype(library.compressBound)>(symbol("kestrel_compress_bound"));
  return library;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Timing {
  std::vector<double> compress;
  std::vector<double> restore;
  std::int64_t size = 0;
};

void printRow(const std::string& name, const std::vector<double>& compress,
              const std::vector<double>& restore, const std::vector<bool>& sizesDiffer) {
  std::printf("%-16s", name.c_str());
  for (std::size_t l = 0; l < compress.size(); ++l) {
    std::printf("  %8.4f / %8.4f", compress[l], restore[l]);
    if (l != 0) std::printf(" (%.3f / %.3f)", compress[l] / compress[0], restore[l] / restore[0]);
    if (sizesDiffer[l]) std::printf(" sizes differ");
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int variant = KESTREL_VARIANT_EXTENDED;
  std::vector<std::string> files;
  std::vector<Library> libraries;
  bool afterSeparator = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (afterSeparator) {
      libraries.push_back(load(arg));
    } else if (arg == "--") {
      afterSeparator = true;
    } else if (arg == "--rounds" && a + 1 < argc) {
      rounds = std::atoi(argv[++a]);
      if (rounds < 1) fail("--rounds wants a positive number");
    } else if (arg == "--variant" && a + 1 < argc) {
      const std::string v = argv[++a];
      if (v != "extended" && v != "double") fail("--variant is extended or double");
      variant = v == "extended" ? KESTREL_VARIANT_EXTENDED : KESTREL_VARIANT_DOUBLE;
    } else if (arg == "-h" || arg == "--help") {
      std::printf(
          "usage: builds_side_by_side [--rounds N] [--variant extended|double] FILE... -- "
          "LIB.so...\n");
      return 0;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || libraries.empty()) fail("give files, then -- and libraries (see --help)");

  std::vector<std::vector<Timing>> timing(files.size(), std::vector<Timing>(libraries.size()));
  std::vector<std::vector<std::uint8_t>> inputs;
  for (const std::string& file : files) inputs.push_back(readFile(file));
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> restored;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::vector<std::uint8_t>& input = inputs[f];
      for (std::size_t l = 0; l < libraries.size(); ++l) {
        const Library& library = libraries[l];
        kestrel_params params;
        library.paramsInit(&params);
        params.variant = variant;
        packed.resize(library.compressBound(input.size()));
        restored.resize(input.size() + 1);
        const double start = threadSeconds();
        const std::int64_t size =
            library.compress(packed.data(), packed.size(), input.data(), input.size(), &params);
        const double packedAt = threadSeconds();
        if (size < 0) fail(library.path + " failed to compress " + files[f]);
        int used = 0;
        const std::int64_t length =
            library.decompress(restored.data(), restored.size(), packed.data(),
                               static_cast<std::size_t>(size), variant, &used);
        const double restoredAt = threadSeconds();
        if (length != static_cast<std::int64_t>(input.size()) ||
            !std::equal(input.begin(), input.end(), restored.begin())) {
          fail(library.path + " did not restore " + files[f]);
        }
        Timing& t = timing[f][l];
        t.compress.push_back(packedAt - start);
        t.restore.push_back(restoredAt - packedAt);
        t.size = size;
      }
    }
  }

  std::vector<double> totalCompress(libraries.size(), 0.0);
  std::vector<double> totalRestore(libraries.size(), 0.0);
  std::vector<bool> anyDiffer(libraries.size(), false);
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::vector<double> compress;
    std::vector<double> restore;
    std::vector<bool> differ;
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      compress.push_back(median(timing[f][l].compress));
      restore.push_back(median(timing[f][l].restore));
      differ.push_back(timing[f][l].size != timing[f][0].size);
      totalCompress[l] += compress.back();
      totalRestore[l] += restore.back();
      if (differ.back()) anyDiffer[l] = true;
    }
    const std::string& path = files[f];
    const std::size_t slash = path.find_last_of('/');
    printRow(slash == std::string::npos ? path : path.substr(slash + 1), compress, restore, differ);
  }
  if (files.size() > 1) printRow("total", totalCompress, totalRestore, anyDiffer);
  return 0;
}
