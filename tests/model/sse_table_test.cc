// SseTable: cell values, their adaptation, and the choice of row and column.
#include "model/sse_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model_state.h"

namespace kestrel::model {
namespace {

using model_test::StateTree;

// Pins down SseTable by exact numbers: where cells start, how learn moves them, and which cell
// pickCell chooses. The adaptation tests address cells directly through cellOf, whereas the
// selection tests pair a made-up FrequencyTable, which decides the row, with a StateTree read
// through a TreeView, which supplies the context features for the column. The outcome of the
// latest learn carries over into the next choice, so the cases start from a fresh table.
constexpr std::uint32_t cellOf(std::uint32_t row, std::uint32_t column) {
  return row * kSseColumns + column;
}

// Sets the share through mpsFreq and sum alone; the entries of freq are not made to add up to sum,
// so the result suits only code that does not need them to.
FrequencyTable tableWith(std::int32_t mpsFreq, std::int32_t sum, std::uint8_t mps = 0) {
  FrequencyTable t{};
  t.freq.fill(1);
  t.freq[mps] = mpsFreq;
  t.sum = sum;
  t.mps = mps;
  t.mpsFreq = mpsFreq;
  return t;
}

// Rows lie 128 apart and start at their middle: row 5 at 704, row 127 at 16320. Two cells are
// moved first so that reset has something to undo.
TEST(SseTableTest, ResetPutsEachRowAtTheMiddleOfItsShare) {
  SseTable sse;
  sse.learn(cellOf(5, 3), true);
  sse.learn(cellOf(127, 7), false);
  sse.reset();
  for (std::uint32_t row = 0; row < kSseRows; ++row) {
    for (std::uint32_t column = 0; column < kSseColumns; ++column) {
      ASSERT_EQ(sse.probability(cellOf(row, column)), 128 * row + 64) << row << "," << column;
    }
  }
  EXPECT_EQ(sse.lastFlag(), 0u);
}

TEST(SseTableTest, RunsOfHitsAndMissesMoveACellAsListed) {
  struct Run {
    const char* name;
    std::uint32_t row;
    std::uint32_t lead;  // misses before the listed values start
    bool hit;
    std::vector<std::uint32_t> values;  // the cell before each outcome, then after the last
  };
  std::vector<std::uint32_t> down;  // 300, 299, ... 255, then 255 to stay
  for (std::uint32_t p = 300; p >= 255; --p) down.push_back(p);
  down.insert(down.end(), {255, 255, 255});
  // The values fit a step of 1/256 of the distance to the end, rounded down, on a scale of 16384.
  // A hit at 64 adds 16320 / 256 = 63, giving 127; a miss at 300 takes 1. Below a distance of 256
  // the step is 0, so misses stop at 255 and a hit leaves 16320 alone.
  const Run runs[] = {
      {"hits from 64", 0, 0, true, {64, 127, 190, 253, 316, 378}},
      {"hits at 16320", 127, 0, true, {16320, 16320, 16320, 16320}},
      {"misses from 16320", 127, 0, false, {16320, 16257, 16194, 16131, 16068}},
      {"misses at 64", 0, 0, false, {64, 64, 64, 64}},
      // Row 2 starts at 320, which misses take down by 1 each: 20 to 300.
      {"misses from 300", 2, 20, false, down},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    SseTable sse;
    const std::uint32_t cell = cellOf(run.row, 4);
    for (std::uint32_t i = 0; i < run.lead; ++i) sse.learn(cell, false);
    // Stops one short because each pass needs a following value; the last one is checked after the
    // loop.
    for (std::size_t i = 0; i + 1 < run.values.size(); ++i) {
      ASSERT_EQ(sse.probability(cell), run.values[i]) << "step " << i;
      sse.learn(cell, run.hit);
      ASSERT_EQ(sse.lastFlag(), run.hit ? 1u : 0u);
    }
    EXPECT_EQ(sse.probability(cell), run.values.back());
    EXPECT_EQ(sse.probability(cellOf(run.row, 3)), 128 * run.row + 64);  // neighbours untouched
  }
}

TEST(SseTableTest, RowIsTheMpsShareOver32) {
  struct Case {
    std::int32_t mpsFreq, sum;
    std::uint32_t row;
  };
  const Case cases[] = {
      {16385, 4194560, 0},      // first byte: mpsShare 16
      {32767, 4194304, 0},      // 31.99
      {32768, 4194304, 1},      // 32
      {1966081, 4194526, 59},   // second byte: 1919
      {4194305, 4194560, 127},  // 4095
  };
  // The head symbol 0 equals the table's mps, which would set a column bit if this context were
  // read. Column 0 for both mixed values shows that it is not.
  const StateTree tree({{2, 1, 0, {{0, 1}}}});
  for (const Case c : cases) {
    SCOPED_TRACE(c.mpsFreq);
    SseTable sse;
    for (const std::uint32_t mixed : {0u, 1u}) {
      EXPECT_EQ(sse.pickCell(tableWith(c.mpsFreq, c.sum), mixed,
                             model_test::TreeView(tree.tree()).view()),
                cellOf(c.row, 0));
    }
  }
}

TEST(SseTableTest, FirstByteUsesCellZeroAt64) {
  const StateTree tree({{1, 0, 0, {}}});
  const FrequencyTable first = tableWith(16385, 4194560);
  for (const bool hit : {true, false}) {
    SseTable sse;
    const std::uint32_t cell = sse.pickCell(first, 0, model_test::TreeView(tree.tree()).view());
    ASSERT_EQ(cell, 0u);
    EXPECT_EQ(sse.probability(cell), 64u);
    sse.learn(cell, hit);
    EXPECT_EQ(sse.probability(cell), hit ? 127u : 64u);
  }
}

// Three contexts: order 1 and order 2 carry different features, so the
// column shows which one was read.
TEST(SseTableTest, ColumnComesFromTheDeepestMixedContext) {
  struct Case {
    const char* name;
    std::uint32_t count, winCount;  // of order 2
    std::uint8_t headSymbol;        // of order 2's list; mps is 'e'
    bool lastFlag;
    std::uint32_t mixedCount;
    std::uint32_t column;
  };
  // The column adds 1 for the last flag, 2 if the list head is the mps, and 4 if 2 * winCount >=
  // count - 1. With count 1000 and 499 wins, 998 < 999 leaves the 4 out. Count 0 needs a signed
  // comparison: 0 >= -1 holds, while an unsigned count - 1 would wrap to a huge value. With fewer
  // than two mixed contexts the column is 0, even when the flag is set.
  const Case cases[] = {
      {"all features off", 5, 1, 'x', false, 3, 0},
      {"last flag", 5, 1, 'x', true, 3, 1},
      {"head is the mps", 5, 1, 'e', false, 3, 2},
      {"2 x 2 >= 5 - 1", 5, 2, 'x', false, 3, 4},
      {"all on", 5, 2, 'e', true, 3, 7},
      {"count 0 reads -1", 0, 0, 'x', false, 3, 4},
      {"count 1", 1, 0, 'x', false, 3, 4},
      {"high count, few wins", 1000, 499, 'x', false, 3, 0},
      // Order 1 (count 9, winCount 0, head 'e'): only bit 1 and the flag.
      {"two mixed read order 1", 5, 2, 'x', true, 2, 3},
      {"one mixed: column 0", 5, 2, 'e', true, 1, 0},
      {"none mixed: column 0", 5, 2, 'e', true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StateTree tree(
        {{20, 2, 3, {{'e', 12}, {'x', 7}}},
         {9, 2, 0, {{'e', 6}, {'x', 2}}},
         {c.count, 2, static_cast<std::uint16_t>(c.winCount), {{c.headSymbol, 1}, {'q', 1}}}});
    SseTable sse;
    // Only the flag is wanted here, so the hit goes to row 100, away from the expected row 30.
    if (c.lastFlag) sse.learn(cellOf(100, 0), true);
    // 1000000 * 4096 / 4194500 is 976 rounded down, and 976 / 32 gives 30.
    const FrequencyTable table = tableWith(1000000, 4194500, 'e');  // row 30
    EXPECT_EQ(sse.pickCell(table, c.mixedCount, model_test::TreeView(tree.tree()).view()),
              cellOf(30, c.column));
  }
}

}  // namespace
}  // namespace kestrel::model
