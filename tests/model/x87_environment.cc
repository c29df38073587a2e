// Test environment: the floating-point modes the model computes in.
//
// Linked into every binary that evaluates the estimator or the order credit,
// so the extended variant is tested under the x87 control word the library
// sets around its runs (0x137F: 64-bit significand, round to nearest),
// whatever the default, held for the whole process.
#include <gtest/gtest.h>

#include <memory>

#include "library/float_mode.h"

namespace {

class ModelFloatMode : public ::testing::Environment {
 public:
  void SetUp() override { scope_ = std::make_unique<kestrel::library::FloatModeScope>(); }
  void TearDown() override { scope_.reset(); }

 private:
  std::unique_ptr<kestrel::library::FloatModeScope> scope_;
};

[[maybe_unused]] ::testing::Environment* const kMode =
    ::testing::AddGlobalTestEnvironment(new ModelFloatMode);

}  // namespace
