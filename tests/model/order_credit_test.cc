// OrderCredit: which context is credited, on both arithmetic variants.
//
// The trees are grown from text. Where a case needs statistics no text gives
// (the worked example's counts, a deeper context counting more than a
// shallower one), they are written into contexts of order 3 and up for bytes
// the text never holds, so the contexts below stay out of the contest.
#include "model/order_credit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "model/arithmetic.h"
#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::addChild;
using model_test::count;
using model_test::DataTree;
using model_test::Edit;
using model_test::Piece;
using model_test::rootCount;
using model_test::winCount;

// Lowercase text: six contexts active at its end, none holding 'A'..'Z'.
const std::vector<Piece> kText = {{"the quick brown fox jumps over the lazy dog. ", 1}, {"abc", 8}};
constexpr std::uint32_t kTextOrders = 6;
constexpr double kWorkedFloor = 0.000068359375;  // escapeCount 7 at byte 99

struct VariantName {
  template <class V>
  static std::string GetName(int) {
    return V::kName;
  }
};
using Variants = ::testing::Types<ExtendedPrecision, DoublePrecision>;

template <class V>
class OrderCreditTest : public ::testing::Test {
 protected:
  static constexpr bool kExtended = std::is_same_v<V, ExtendedPrecision>;

  struct Outcome {
    std::int32_t order;
    std::vector<std::uint16_t> winCounts;  // of every active context, after
    std::int32_t escapeCount;
  };

  static Outcome credit(DataTree& grown, std::uint8_t byte, double escapeFloor, std::int32_t escapeCount) {
    Outcome out;
    out.escapeCount = escapeCount;
    out.order = creditBestContext<V>(grown.tree(), byte, escapeFloor, out.escapeCount);
    for (std::uint32_t j = 0; j < grown.tree().orderCount(); ++j) {
      out.winCounts.push_back(grown.tree().node(grown.tree().active(j)).winCount);
    }
    return out;
  }

  // Credits `byte` on kText with `edits`; expects `order` (nullopt: an
  // escape) and that nothing else changed.
  static void expectCredit(const std::vector<Edit>& edits, std::uint8_t byte, double escapeFloor,
                           std::optional<std::int32_t> order) {
    DataTree grown(kText, kTextOrders, edits);
    ASSERT_EQ(grown.tree().orderCount(), kTextOrders);
    std::vector<std::uint16_t> before;
    for (std::uint32_t j = 0; j < kTextOrders; ++j) before.push_back(grown.tree().node(grown.tree().active(j)).winCount);
    const Outcome out = credit(grown, byte, escapeFloor, 7);
    if (order.has_value()) {
      EXPECT_EQ(out.order, *order);
      EXPECT_EQ(out.escapeCount, 7);
      ++before[static_cast<std::size_t>(*order)];
    } else {
      EXPECT_EQ(out.order, kNoOrder);
      EXPECT_EQ(out.escapeCount, 8);
    }
    EXPECT_EQ(out.winCounts, before);
  }
};
TYPED_TEST_SUITE(OrderCreditTest, Variants, VariantName);

TYPED_TEST(OrderCreditTest, FirstByteEscapes) {
  const std::uint8_t data[1] = {'q'};
  ContextTree tree;
  ASSERT_TRUE(tree.init(data));
  tree.setLimits(256, 1u << 20);
  tree.resetActive();
  tree.buildLazyChildren();
  tree.clampOrder();
  std::int32_t escapeCount = 1;
  EXPECT_EQ(creditBestContext<TypeParam>(tree, 'q', 0x1p-10, escapeCount), kNoOrder);
  EXPECT_EQ(escapeCount, 2);
  EXPECT_EQ(tree.node(ContextTree::kRoot).winCount, 0);
}

// The worked example's three contexts, placed at orders 3, 4 and 5.
TYPED_TEST(OrderCreditTest, WorkedExampleCreditsTheBestEstimate) {
  const std::vector<Edit> edits = {
      count(3, 100),       addChild(3, 68, 4),  addChild(3, 67, 15), addChild(3, 66, 30),
      addChild(3, 65, 50), winCount(3, 20),     count(4, 31),        addChild(4, 66, 5),
      addChild(4, 65, 25), winCount(4, 5),      count(5, 6),         addChild(5, 65, 5),
      winCount(5, 2)};
  struct Case {
    std::uint8_t byte;
    std::optional<std::int32_t> order;
  };
  // 65: 5/5 at the deepest; 66: 30/99 at order 3 beats 5/30; 67, 68: only
  // order 3 holds them; 69: nobody does.
  for (const Case c : {Case{65, 5}, Case{66, 3}, Case{67, 3}, Case{68, 3}, Case{69, std::nullopt}}) {
    SCOPED_TRACE(int{c.byte});
    TestFixture::expectCredit(edits, c.byte, kWorkedFloor, c.order);
  }
}

TYPED_TEST(OrderCreditTest, EqualEstimatesCreditTheDeeperContext) {
  // 2/4 at order 3 and 1/2 at order 4: both exactly 0.5.
  TestFixture::expectCredit({count(3, 5), addChild(3, 'Q', 2), count(4, 3), addChild(4, 'Q', 1)}, 'Q',
                            kWorkedFloor, 4);
}

// 5 x binary64(1/10) is 0.5000000000000000277 exactly in 64 bits, 0.5 once
// rounded to binary64.
TYPED_TEST(OrderCreditTest, FiveTenthsAgainstOneHalfPartsTheVariants) {
  // The shallower context holds 5 of 10: the extended variant's unrounded
  // product beats the stored 0.5; the double one's equals it.
  TestFixture::expectCredit({count(3, 11), addChild(3, 'Q', 5), count(4, 3), addChild(4, 'Q', 1)}, 'Q',
                            kWorkedFloor, TestFixture::kExtended ? 3 : 4);
  // The deeper context holds 5 of 10: its estimate is stored rounded to 0.5
  // before the shallower 0.5 is compared with it, in both variants.
  TestFixture::expectCredit({count(3, 3), addChild(3, 'Q', 1), count(4, 11), addChild(4, 'Q', 5)}, 'Q',
                            kWorkedFloor, 4);
}

TYPED_TEST(OrderCreditTest, EstimateMustBeatTheFloorStrictly) {
  struct Case {
    std::uint32_t contextCount;
    std::optional<std::int32_t> order;
  };
  // One child of count 1 against a floor of 2^-10: 1/1024 ties, 1/1023 wins.
  for (const Case c : {Case{1025, std::nullopt}, Case{1024, 3}, Case{4000, std::nullopt}}) {
    SCOPED_TRACE(c.contextCount);
    TestFixture::expectCredit({count(3, c.contextCount), addChild(3, 'Q', 1)}, 'Q', 0x1p-10, c.order);
  }
}

// A count wrapped to 0 or 1 gives its context the estimate 0; a deeper
// context still competes.
TYPED_TEST(OrderCreditTest, ContextWithCountBelowTwoIsNeverCredited) {
  for (const std::uint32_t wrapped : {0u, 1u}) {
    SCOPED_TRACE(wrapped);
    TestFixture::expectCredit({count(3, wrapped), addChild(3, 'Q', 5)}, 'Q', kWorkedFloor, std::nullopt);
    TestFixture::expectCredit({count(3, wrapped), addChild(3, 'Q', 5), count(4, 3), addChild(4, 'Q', 1)},
                              'Q', kWorkedFloor, 4);
  }
}

TYPED_TEST(OrderCreditTest, WinCountWrapsAt65536) {
  DataTree grown(kText, kTextOrders, {winCount(5, 65535), count(5, 3), addChild(5, 'Q', 2)});
  const auto out = TestFixture::credit(grown, 'Q', kWorkedFloor, 7);
  EXPECT_EQ(out.order, 5);
  EXPECT_EQ(out.winCounts[5], 0);
}

// Root's and the order-1 context's children, as the text left them.
TYPED_TEST(OrderCreditTest, ShallowContextsAreCreditedFromTheirChildren) {
  struct Case {
    std::string text;
    std::uint32_t maxOrder;
    std::uint8_t byte;
    std::optional<std::int32_t> order;
  };
  const Case cases[] = {
      // root: 9 with a 4, b 4; context b: 4 with a 3.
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
    const auto out = TestFixture::credit(grown, c.byte, kWorkedFloor, 7);
    EXPECT_EQ(out.order, c.order.value_or(kNoOrder));
    EXPECT_EQ(out.escapeCount, c.order.has_value() ? 7 : 8);
  }
  // Root's count wrapped to 1: root's estimates are 0, order 1 still counts.
  for (const auto& [byte, order] : {std::pair<std::uint8_t, std::int32_t>{'a', 1}, {'b', kNoOrder}}) {
    DataTree grown({{"abababab", 1}}, 2, {rootCount(1)});
    EXPECT_EQ(TestFixture::credit(grown, byte, kWorkedFloor, 7).order, order);
  }
}

}  // namespace
}  // namespace kestrel::model
