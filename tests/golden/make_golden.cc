// make_golden DIR: made the golden files in DIR, once, from text.txt there.
// Kept so that one can see how each source came about; the files it writes
// must never replace the committed ones unless the format changes.
//
// zeros.bin and random.bin are plain. carry.bin is chosen byte by byte
// against the model: always the highest value that is not the most probable
// one, so every event is the top of its interval. budget.bin is a random
// block, the block again with one byte changed, and the block a third time:
// along the second copy every active context is lazy and gets built, while
// the changed byte's walk needs a new node at nearly every level; the search
// moves the change until the budget runs out inside that walk.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format/codec.h"
#include "format/header.h"
#include "golden_cases.h"
#include "golden_properties.h"
#include "library/float_mode.h"
#include "model/arithmetic.h"
#include "model/byte_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel::golden::GoldenCase;

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  std::fprintf(stderr, "make_golden: cannot write %s\n", path.c_str());
  return false;
}

bool readFile(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.good() || in.eof()) return true;
  std::fprintf(stderr, "make_golden: cannot read %s\n", path.c_str());
  return false;
}

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(n);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

Bytes carryInput(std::size_t n) {
  Bytes input(n);
  kestrel::model::ByteModel<kestrel::model::DoublePrecision> model;
  const kestrel::format::CompressedHeader settings{};
  if (!model.setUp(input.data(), settings.maxOrder,
                   kestrel::format::nodeBudgetFor(settings.dictionarySize)))
    return {};
  for (std::uint32_t i = 0; i < n; ++i) {
    model.predict(i);
    input[i] = model.table().mps == 0xFF ? 0xFE : 0xFF;
    model.learnFlag(false);
    model.learn(input[i], i + 1);
  }
  return input;
}

Bytes budgetInput(const GoldenCase& c) {
  const Bytes block = randomBytes(1024, 1);
  for (std::size_t changed = 0; changed < block.size(); ++changed) {
    Bytes input;
    for (int copy = 0; copy < 3; ++copy) input.insert(input.end(), block.begin(), block.end());
    input[block.size() + changed] ^= 0x80;
    if (kestrel::golden::budgetRunsOutMidWalk(input, c.maxOrder, c.dictionarySize)) return input;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_golden DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const GoldenCase& budgetCase = kestrel::golden::kGoldenCases.back();
  const Bytes budget = budgetInput(budgetCase);
  if (budget.empty()) {
    std::fprintf(stderr, "make_golden: no change of the second copy runs the budget out\n");
    return 1;
  }
  if (!writeFile(dir + "zeros.bin", Bytes(4096, 0)) ||
      !writeFile(dir + "random.bin", randomBytes(2048, 2026)) ||
      !writeFile(dir + "carry.bin", carryInput(1024)) || !writeFile(dir + "budget.bin", budget)) {
    return 1;
  }
  const kestrel::library::FloatModeScope mode;  // the model's modes while it runs
  for (const GoldenCase& c : kestrel::golden::kGoldenCases) {
    Bytes source;
    if (!readFile(dir + c.source, source)) return 1;
    kestrel::format::CompressedHeader settings;
    settings.maxOrder = c.maxOrder;
    settings.dictionarySize = c.dictionarySize;
    for (const bool extended : {true, false}) {
      Bytes file;
      const kestrel::format::Status status =
          extended ? kestrel::format::compress<kestrel::model::ExtendedPrecision>(
                         source.data(), source.size(), settings, file)
                   : kestrel::format::compress<kestrel::model::DoublePrecision>(
                         source.data(), source.size(), settings, file);
      if (status != kestrel::format::Status::kOk) {
        std::fprintf(stderr, "make_golden: %s does not compress\n", c.name);
        return 1;
      }
      const char* name = extended ? "extended" : "double";
      if (!writeFile(dir + kestrel::golden::goldenFileName(c, name), file)) return 1;
    }
  }
  return 0;
}
