// Test environment: the x87 mode the extended variant's programs run in.
//
// Linked into every binary that evaluates the estimator or the order credit,
// so the extended variant is tested under the control word its programs set
// (0x137F: 64-bit significand, round to nearest), whatever the default.
#include <gtest/gtest.h>

#include "programs/platform.h"

namespace {

class ExtendedPrecisionMode : public ::testing::Environment {
 public:
  void SetUp() override { kestrel::programs::setExtendedPrecisionMode(); }
};

[[maybe_unused]] ::testing::Environment* const kMode =
    ::testing::AddGlobalTestEnvironment(new ExtendedPrecisionMode);

}  // namespace
