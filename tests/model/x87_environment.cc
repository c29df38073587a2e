// Test environment: the x87 mode the extended variant's programs run in.
//
// Linked into every binary that evaluates the estimator or the order credit,
// so the extended variant is tested under the control word its programs set
// (0x137F: 64-bit significand, round to nearest), whatever the default:
// where it computes on the x87 unit, as the programs do, and nowhere else.
#include <gtest/gtest.h>

#include "programs/variant_codec.h"

namespace {

class ExtendedPrecisionMode : public ::testing::Environment {
 public:
  void SetUp() override {
    kestrel::programs::prepareVariant(kestrel::programs::VariantId::kExtended);
  }
};

[[maybe_unused]] ::testing::Environment* const kMode =
    ::testing::AddGlobalTestEnvironment(new ExtendedPrecisionMode);

}  // namespace
