// ByteModel: the whole model of one run, stepped once per byte.
//
// A byte is coded against what the bytes before it predict. The context
// tree (context_tree.h) holds the contexts seen so far, each with its count
// and a child, counted too, for every byte that followed it; the active
// contexts are the ones the current byte follows, one per order from 0
// (root, the empty context) up, at most maxOrder of them. One byte's
// prediction goes through:
//   the tree: buildLazyChildren gives each active context seen only once its
//     first child, from the history; clampOrder applies maxOrder; fillView
//     hands the active contexts to the readers (active_view.h), which see
//     nothing else of the tree.
//   the estimator (symbol_estimator.h): each active context adds, for every
//     byte that followed it, child count x a weight, 1 / (count - 1) times a
//     diversity and a trust factor (tables by the number of contexts and the
//     order; trust grows with the context's winCount); every value gets a
//     floor from escapeCount. The 256 masses are scaled to 2^22, given 1
//     each and rounded: one frequency table and its most probable byte, mps.
//   the flag table (sse_table.h): a cell chosen by how dominant the mps is,
//     the last flag and the deepest mixed context gives P, the probability
//     that the byte is the mps. The sequence (format/coding_sequence.h) codes
//     that flag, and the byte among the other 255 frequencies only on a miss.
// Then the model learns. learnFlag moves the cell 1/256 of the way to the
// outcome. learn runs the order credit (order_credit.h), which raises the
// winCount of the context whose own estimate of the byte was best (the
// deepest on a tie), or escapeCount when none beat the floor; then the
// tree's update counts the byte as a child of every active context (a new
// child where it is new, while the node budget lasts) and makes those
// children, one order deeper, the next byte's active contexts, stopping
// before the shallowest weak one.
//
// Bit-exact: the decoder has only the bytes it has restored, so it must
// build the very model the encoder built and compute the same table and P
// for every byte; one bit apart and the rest of the file decodes to noise.
// So every floating-point operation is fixed in order and precision (no
// contraction, no fast math: the top CMakeLists.txt), counters wrap at fixed
// widths (24-bit counts, 16-bit winCount), and which nodes exist when, and
// so when the budget runs out, is part of the format. The fast paths (the
// compact tree, the memo, the certified mass kernels, the hints) may only be
// faster: the equivalence tests hold them, bit for bit, to the plain
// references (LinkedContextTree, estimateReference,
// creditBestContextReference).
//
// Variant (arithmetic.h) is the estimator's and the order credit's working
// arithmetic: ExtendedPrecision a 64-bit significand, on the x87 unit under
// control word 0x137F or in software (SoftExtended), the same bits either
// way; DoublePrecision binary64 throughout. Stored values are binary64 in
// both, but the two round differently now and then, so a file restores only
// with the variant that wrote it. The caller sets the floating-point modes.
//
// Both directions drive it the same way, so their models cannot drift:
//   setUp; then per byte i: predict(i) (the encoder: predictKnowing(i, byte)),
//   code the flag with flagProbability(), learnFlag(hit), on a miss code the
//   byte against table(), then learn(byte, i + 1).
// The two predicts differ only in the hint they give the tree (the byte, or
// the table's mps), which changes nothing but what is in the cache when
// update runs. A model may be set up again for another run; it keeps its
// memory.
#ifndef KESTREL_MODEL_BYTE_MODEL_H_
#define KESTREL_MODEL_BYTE_MODEL_H_

#include <cstdint>
#include <memory>
#include <new>

#include "model/active_view.h"
#include "model/context_tree.h"
#include "model/estimator_memo.h"
#include "model/frequency_table.h"
#include "model/order_credit.h"
#include "model/sse_table.h"
#include "model/symbol_estimator.h"

namespace kestrel::model {

template <class Variant>
class ByteModel {
 public:
  // blockLimit: the most 1 MiB blocks the tree may take.
  explicit ByteModel(std::uint32_t blockLimit = kMaxTreeBlocks) : tree_(blockLimit) {}
  ByteModel(const ByteModel&) = delete;
  ByteModel& operator=(const ByteModel&) = delete;

  // Takes effect at the next setUp.
  void setBlockLimit(std::uint32_t blockLimit) { tree_.setBlockLimit(blockLimit); }

  // dataBuffer: the history the tree resolves lazy children from (the
  // encoder's input, the decoder's output); nodeBudget: the nodes the tree
  // may create. Returns false when out of memory.
  // REQUIRES: maxOrder <= kMaxOrderLimit.
  bool setUp(const std::uint8_t* dataBuffer, std::uint32_t maxOrder, std::uint32_t nodeBudget) {
    // A new memo for every run, in the memory of the last one if any.
    if (memo_) {
      memo_->~EstimatorMemo();
      new (memo_.get()) EstimatorMemo;
    } else {
      memo_.reset(new (std::nothrow) EstimatorMemo);
      if (!memo_) return false;
    }
    // The limits first: they size the memory the tree reserves.
    tree_.setLimits(maxOrder, nodeBudget);
    if (!tree_.init(dataBuffer)) return false;
    escapeCount_ = 1;
    tree_.resetActive();
    sse_.reset();
    return true;
  }

  // The decoder's predict: the byte is unknown, so the tree is pointed at
  // the children of the most probable one.
  void predict(std::uint32_t byteIndex) {
    tree_.prepareView(view_, -1);
    estimate(byteIndex);
    tree_.prefetchChildren(table_.mps);
  }
  // The encoder's: the tree finds the byte's children as it fills the
  // view, and fetches them while the estimator works.
  void predictKnowing(std::uint32_t byteIndex, std::uint8_t byte) {
    tree_.prepareView(view_, byte);
    tree_.fetchFoundChildren();
    estimate(byteIndex);
  }

  const FrequencyTable& table() const { return table_; }
  std::uint32_t flagProbability() const { return sse_.probability(cell_); }
  void learnFlag(bool hit) { sse_.learn(cell_, hit); }

  void learn(std::uint8_t byte, std::uint32_t nextPos) {
    tree_.matchChildren(byte, view_);  // found once, for the credit and the update
    creditBestContext<Variant>(tree_, view_, byte, escapeFloor_, escapeCount_, memo_.get());
    tree_.update(byte, nextPos);
  }

  bool outOfMemory() const { return tree_.outOfMemory(); }
  const ContextTree& tree() const { return tree_; }

 private:
  void estimate(std::uint32_t byteIndex) {
    const EstimateResult result =
        model::estimate<Variant>(view_, escapeCount_, byteIndex, table_, memo_.get());
    escapeFloor_ = result.escapeFloor;
    cell_ = sse_.pickCell(table_, result.mixedCount, view_);
  }

  ContextTree tree_;
  std::unique_ptr<EstimatorMemo> memo_;
  ActiveView view_;
  SseTable sse_;
  FrequencyTable table_{};
  double escapeFloor_ = 0;
  std::uint32_t cell_ = 0;
  std::int32_t escapeCount_ = 1;
};

}  // namespace kestrel::model

#endif  // KESTREL_MODEL_BYTE_MODEL_H_
