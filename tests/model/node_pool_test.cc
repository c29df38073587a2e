// NodePool: record layout, block boundaries and a refused block.
#include "model/reference/node_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace kestrel::model {
namespace {

TEST(NodePoolTest, RecordIsSixteenBytesWithFieldsInFileOrder) {
  EXPECT_EQ(sizeof(TreeNode), 16u);
  EXPECT_EQ(offsetof(TreeNode, word), 0u);
  EXPECT_EQ(offsetof(TreeNode, childCount), 4u);
  EXPECT_EQ(offsetof(TreeNode, winCount), 6u);
  EXPECT_EQ(offsetof(TreeNode, children), 8u);
  EXPECT_EQ(offsetof(TreeNode, next), 12u);

  NodePool pool;
  pool.allocate();
  pool.allocate();
  const auto* first = reinterpret_cast<const std::byte*>(&pool.at(0));
  const auto* second = reinterpret_cast<const std::byte*>(&pool.at(1));
  EXPECT_EQ(second - first, 16);
}

TEST(NodePoolTest, HandsOutRefsInAllocationOrderFromZero) {
  NodePool pool;
  EXPECT_EQ(pool.nodeCount(), 0u);
  EXPECT_EQ(pool.blockCount(), 0u);
  for (NodeRef expected = 0; expected < 100; ++expected) {
    EXPECT_EQ(pool.allocate(), expected);
    EXPECT_EQ(pool.nodeCount(), expected + 1);
  }
  EXPECT_EQ(pool.blockCount(), 1u);
}

TEST(NodePoolTest, SecondBlockStartsAtRecord65536) {
  NodePool pool;
  for (std::uint32_t i = 0; i < NODES_PER_BLOCK; ++i) pool.allocate();
  EXPECT_EQ(pool.blockCount(), 1u);
  EXPECT_EQ(pool.allocate(), 65536u);
  EXPECT_EQ(pool.blockCount(), 2u);
  for (std::uint32_t i = 0; i < NODES_PER_BLOCK; ++i) pool.allocate();
  EXPECT_EQ(pool.nodeCount(), 2 * NODES_PER_BLOCK + 1);
  EXPECT_EQ(pool.blockCount(), 3u);

  // Every record keeps what was written to it: no two refs share a slot, in
  // particular not the last of one block and the first of the next.
  for (NodeRef r = 0; r < pool.nodeCount(); ++r) {
    TreeNode& n = pool.at(r);
    n.word = r;
    n.next = ~r;
  }
  for (NodeRef r = 0; r < pool.nodeCount(); ++r) {
    ASSERT_EQ(pool.at(r).word, r) << "record " << r;
    ASSERT_EQ(pool.at(r).next, ~r) << "record " << r;
  }
  EXPECT_NE(&pool.at(65535), &pool.at(65536));
  // Slots within one block are contiguous; the block boundary restarts them.
  EXPECT_EQ(&pool.at(65536) + 1, &pool.at(65537));
  EXPECT_EQ(&pool.at(0) + 65535, &pool.at(65535));
}

TEST(NodePoolTest, RefusedBlockIsReportedAndChangesNothing) {
  NodePool pool(/*blockLimit=*/2);
  for (std::uint32_t i = 0; i < 2 * NODES_PER_BLOCK; ++i) ASSERT_NE(pool.allocate(), kNoRecord);
  pool.at(2 * NODES_PER_BLOCK - 1).word = 77;

  EXPECT_EQ(pool.allocate(), kNoRecord);
  EXPECT_EQ(pool.allocate(), kNoRecord);
  EXPECT_EQ(pool.nodeCount(), 2 * NODES_PER_BLOCK);
  EXPECT_EQ(pool.blockCount(), 2u);
  EXPECT_EQ(pool.at(2 * NODES_PER_BLOCK - 1).word, 77u);
}

TEST(NodePoolTest, PoolRefusedItsFirstBlockHandsOutNothing) {
  // A limit of 0 stands for a system that refuses memory from the start.
  NodePool pool(/*blockLimit=*/0);
  EXPECT_EQ(pool.allocate(), kNoRecord);
  EXPECT_EQ(pool.nodeCount(), 0u);
  EXPECT_EQ(pool.blockCount(), 0u);
}

}  // namespace
}  // namespace kestrel::model
