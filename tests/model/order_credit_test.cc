// OrderCredit: which context is credited, on both arithmetic variants.
#include "model/order_credit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/arithmetic.h"
#include "model/estimator_steps.h"
#include "model/reference/order_credit_reference.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::ContextShape;
using model_test::DataTree;
using model_test::rootCount;
using model_test::StateTree;
using model_test::TreeView;

constexpr double kWorkedFloor = 0.000068359375;  // escapeCount 7 at byte 99

const std::vector<ContextShape> kThreeContexts = {
    {100, 4, 20, {{65, 50}, {66, 30}, {67, 15}, {68, 4}}},
    {31, 2, 5, {{65, 25}, {66, 5}}},
    {6, 1, 2, {{65, 5}}}};
// A root that never saw the byte 9 the cases below credit.
const ContextShape kOtherRoot = {100, 2, 0, {{1, 60}, {2, 39}}};

using model_test::VariantName;
using model_test::Variants;

template <class V>
class OrderCreditTest : public ::testing::Test {
 protected:
  static constexpr bool kExtended = std::is_same_v<V, ExtendedPrecision>;

  // The credit the programs run, on the tree's view, and the plain one on
  // the tree must agree; the tree is left as one credit leaves it.
  static std::int32_t credit(LinkedContextTree& tree, std::uint8_t byte, double escapeFloor,
                             std::int32_t& escapeCount) {
    std::int32_t escapes = escapeCount;
    const std::int32_t fast =
        creditBestContext<V>(tree, TreeView(tree).view(), byte, escapeFloor, escapes);
    if (fast != kNoOrder)
      --tree.mutableNode(tree.active(static_cast<std::uint32_t>(fast))).winCount;
    const std::int32_t plain = creditBestContextReference<V>(tree, byte, escapeFloor, escapeCount);
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(escapes, escapeCount);
    return plain;
  }

  // Credits `byte` with escapeCount 7; expects `order` (nullopt: an escape)
  // and nothing else changed.
  static void expectCredit(const std::vector<ContextShape>& contexts, std::uint8_t byte,
                           double escapeFloor, std::optional<std::int32_t> order) {
    StateTree built(contexts);
    LinkedContextTree& tree = built.tree();
    std::vector<std::uint16_t> expectedWins;
    for (const ContextShape& c : contexts) expectedWins.push_back(c.winCount);
    if (order.has_value()) ++expectedWins[static_cast<std::size_t>(*order)];

    std::int32_t escapeCount = 7;
    const std::int32_t got = credit(tree, byte, escapeFloor, escapeCount);
    EXPECT_EQ(got, order.value_or(kNoOrder));
    EXPECT_EQ(escapeCount, order.has_value() ? 7 : 8);
    for (std::uint32_t j = 0; j < contexts.size(); ++j) {
      EXPECT_EQ(tree.node(tree.active(j)).winCount, expectedWins[j]) << "order " << j;
    }
  }
};
TYPED_TEST_SUITE(OrderCreditTest, Variants, VariantName);

TYPED_TEST(OrderCreditTest, FirstByteEscapes) {
  const std::uint8_t data[1] = {'q'};
  LinkedContextTree tree;
  ASSERT_TRUE(tree.init(data));
  tree.setLimits(256, 1u << 20);
  tree.resetActive();
  tree.buildLazyChildren();
  tree.clampOrder();
  std::int32_t escapeCount = 1;
  EXPECT_EQ(TestFixture::credit(tree, 'q', 0x1p-10, escapeCount), kNoOrder);
  EXPECT_EQ(escapeCount, 2);
  EXPECT_EQ(tree.node(LinkedContextTree::kRoot).winCount, 0);
}

TYPED_TEST(OrderCreditTest, WorkedExampleCreditsTheBestEstimate) {
  struct Case {
    std::uint8_t byte;
    std::optional<std::int32_t> order;
  };
  // 65: 5 x binary64(1/5) at order 2; 66: 30/99 at order 0 beats 5/30;
  // 67, 68: only order 0 holds them; 69: nobody does.
  for (const Case c :
       {Case{65, 2}, Case{66, 0}, Case{67, 0}, Case{68, 0}, Case{69, std::nullopt}}) {
    SCOPED_TRACE(int{c.byte});
    TestFixture::expectCredit(kThreeContexts, c.byte, kWorkedFloor, c.order);
  }
}

TYPED_TEST(OrderCreditTest, EqualEstimatesCreditTheDeeperContext) {
  // 2/4 at order 1 and 1/2 at order 2: both exactly 0.5.
  TestFixture::expectCredit({kOtherRoot, {5, 2, 0, {{9, 2}, {1, 2}}}, {3, 1, 0, {{9, 1}}}}, 9,
                            kWorkedFloor, 2);
}

// 5 x binary64(1/10) is 0.5000000000000000277 exactly with a 64-bit
// significand and 0.5 once rounded to binary64.
TYPED_TEST(OrderCreditTest, FiveTenthsAgainstOneHalfPartsTheVariants) {
  // The shallower context holds 5 of 10: the extended variant's unrounded
  // product beats the stored 0.5, the double one's only equals it.
  TestFixture::expectCredit({kOtherRoot, {11, 2, 0, {{9, 5}, {1, 5}}}, {3, 1, 0, {{9, 1}}}}, 9,
                            kWorkedFloor, TestFixture::kExtended ? 1 : 2);
  // The deeper context holds 5 of 10: its estimate is stored rounded to 0.5
  // before the shallower 0.5 is compared with it, in both variants.
  TestFixture::expectCredit({kOtherRoot, {3, 1, 0, {{9, 1}}}, {11, 2, 0, {{9, 5}, {1, 5}}}}, 9,
                            kWorkedFloor, 2);
}

TYPED_TEST(OrderCreditTest, EstimateMustBeatTheFloorStrictly) {
  struct Case {
    std::uint32_t contextCount;
    std::optional<std::int32_t> order;
  };
  // One child of count 1 against a floor of 2^-10: 1/1024 ties, 1/1023 wins.
  for (const Case c : {Case{1025, std::nullopt}, Case{1024, 1}, Case{4000, std::nullopt}}) {
    SCOPED_TRACE(c.contextCount);
    TestFixture::expectCredit({kOtherRoot, {c.contextCount, 1, 0, {{9, 1}}}}, 9, 0x1p-10, c.order);
  }
}

// A count wrapped to 0 or 1 gives its context the estimate 0, root's
// included; the other contexts still compete.
TYPED_TEST(OrderCreditTest, ContextWithCountBelowTwoIsNeverCredited) {
  for (const std::uint32_t wrapped : {0u, 1u}) {
    SCOPED_TRACE(wrapped);
    TestFixture::expectCredit({kOtherRoot, {wrapped, 1, 0, {{9, 5}}}}, 9, kWorkedFloor,
                              std::nullopt);
    TestFixture::expectCredit({kOtherRoot, {wrapped, 1, 0, {{9, 5}}}, {3, 1, 0, {{9, 1}}}}, 9,
                              kWorkedFloor, 2);
    const ContextShape wrappedRoot = {wrapped, 2, 0, {{9, 60}, {2, 39}}};
    TestFixture::expectCredit({wrappedRoot}, 9, kWorkedFloor, std::nullopt);
    TestFixture::expectCredit({wrappedRoot, {5, 1, 0, {{9, 1}}}}, 9, kWorkedFloor, 1);
  }
}

TYPED_TEST(OrderCreditTest, WinCountWrapsAt65536) {
  StateTree built({kOtherRoot, {3, 1, 65535, {{9, 2}}}});
  std::int32_t escapeCount = 7;
  EXPECT_EQ(TestFixture::credit(built.tree(), 9, kWorkedFloor, escapeCount), 1);
  EXPECT_EQ(built.tree().node(built.tree().active(1)).winCount, 0);
}

// Trees grown from text: root's and the order-1 context's children as the
// tree itself recorded them.
TYPED_TEST(OrderCreditTest, GrownTreeCreditsFromItsOwnCounts) {
  struct Case {
    std::string text;
    std::uint32_t maxOrder;
    std::uint8_t byte;
    std::optional<std::int32_t> order;
  };
  const Case cases[] = {
      // root: count 9 with a 4, b 4; context b: count 4 with a 3.
      {"abababab", 2, 'a', 1},  // 3/3 beats 4/8
      {"abababab", 2, 'b', 0},  // only root holds b
      {"abababab", 2, 'z', std::nullopt},
      {"aaaab", 1, 'a', 0},  // 4/5
      {"aaaab", 1, 'b', 0},  // 1/5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + static_cast<char>(c.byte));
    DataTree grown({{c.text, 1}}, c.maxOrder);
    ASSERT_EQ(grown.tree().orderCount(), c.maxOrder);
    std::int32_t escapeCount = 7;
    EXPECT_EQ(TestFixture::credit(grown.tree(), c.byte, kWorkedFloor, escapeCount),
              c.order.value_or(kNoOrder));
    EXPECT_EQ(escapeCount, c.order.has_value() ? 7 : 8);
  }
  // Root's count wrapped to 1: root's estimates are 0, order 1 still counts.
  for (const auto& [byte, order] :
       {std::pair<std::uint8_t, std::int32_t>{'a', 1}, {'b', kNoOrder}}) {
    DataTree grown({{"abababab", 1}}, 2, {rootCount(1)});
    std::int32_t escapeCount = 7;
    EXPECT_EQ(TestFixture::credit(grown.tree(), byte, kWorkedFloor, escapeCount), order);
  }
}

// A new best in the extended variant is stored as the binary64 rounding
// of the 64-bit product, formed from the exact product's two halves; the
// few near a binary64 midpoint, where rounding twice differs from rounding
// once, must take the long way. Random pairs find thousands of those.
TEST(StoredExtendedProductTest, IsTheSixtyFourBitProductRoundedToBinary64) {
  std::mt19937_64 rng(12);
  int roundedTwiceDiffers = 0;
  for (int i = 0; i < (1 << 22); ++i) {
    const auto childCount = static_cast<std::uint32_t>(1 + rng() % ((1u << 24) - 1));
    const double recip = i % 2 == 0 ? internal::storedRecipOf<ExtendedPrecision>(
                                          static_cast<std::uint32_t>(2 + rng() % (1u << 24)))
                                    : std::ldexp(1 + static_cast<double>(rng() >> 11) * 0x1p-53,
                                                 -static_cast<int>(rng() % 30));
    const double hi = static_cast<double>(childCount) * recip;
    const double lo = internal::productError(childCount, recip, hi);
    const auto expected = static_cast<double>(SoftExtended(childCount) * SoftExtended(recip));
    ASSERT_EQ(internal::storedExtendedProduct(childCount, recip, hi, lo), expected)
        << childCount << " x " << recip;
    if (expected != hi) ++roundedTwiceDiffers;
  }
  EXPECT_GT(roundedTwiceDiffers, 100) << "no midpoints met: the case shows nothing";
}

}  // namespace
}  // namespace kestrel::model
