// ByteModel: the whole model of one run, stepped once per byte.
//
// Both directions drive it the same way, so their models cannot drift:
//   setUp; then per byte i: predict(i) (the encoder: predictKnowing(i, byte)),
//   code the flag with flagProbability(), learnFlag(hit), on a miss code the
//   byte against table(), then learn(byte, i + 1).
// predict runs buildLazyChildren, clampOrder, estimate and pickCell; learn
// runs creditBestContext and the tree's update. The two predicts differ only
// in the hint they give the tree (the byte, or the table's mps), which
// changes nothing but what is in the cache when update runs.
// A model may be set up again for another run; it keeps its memory.
#ifndef KESTREL_FORMAT_BYTE_MODEL_H_
#define KESTREL_FORMAT_BYTE_MODEL_H_

#include <cstdint>
#include <memory>
#include <new>

#include "format/header.h"
#include "model/context_tree.h"
#include "model/order_credit.h"
#include "model/sse_table.h"
#include "model/symbol_estimator.h"

namespace kestrel::format {

template <class Variant>
class ByteModel {
 public:
  // blockLimit: the most 1 MiB blocks the tree may take.
  explicit ByteModel(std::uint32_t blockLimit = model::kMaxTreeBlocks) : tree_(blockLimit) {}
  ByteModel(const ByteModel&) = delete;
  ByteModel& operator=(const ByteModel&) = delete;

  // Takes effect at the next setUp.
  void setBlockLimit(std::uint32_t blockLimit) { tree_.setBlockLimit(blockLimit); }

  // dataBuffer: the history the tree resolves lazy children from (the
  // encoder's input, the decoder's output). Returns false when out of memory.
  // REQUIRES: settings within the header's limits.
  bool setUp(const std::uint8_t* dataBuffer, const CompressedHeader& settings) {
    // A new memo for every run, in the memory of the last one if any.
    if (memo_) {
      memo_->~EstimatorMemo();
      new (memo_.get()) model::EstimatorMemo;
    } else {
      memo_.reset(new (std::nothrow) model::EstimatorMemo);
      if (!memo_) return false;
    }
    // The limits first: they size the memory the tree reserves.
    tree_.setLimits(settings.maxOrder, nodeBudgetFor(settings.dictionarySize));
    if (!tree_.init(dataBuffer)) return false;
    escapeCount_ = 1;
    tree_.resetActive();
    sse_.reset();
    return true;
  }

  // The decoder's predict: the byte is unknown, so the tree is pointed at
  // the children of the most probable one.
  void predict(std::uint32_t byteIndex) {
    prepare();
    estimate(byteIndex);
    tree_.prefetchChildren(table_.mps);
  }
  // The encoder's: the tree fetches the byte's children while the
  // estimator works.
  void predictKnowing(std::uint32_t byteIndex, std::uint8_t byte) {
    prepare();
    tree_.prefetchChildren(byte);
    estimate(byteIndex);
  }

  const model::FrequencyTable& table() const { return table_; }
  std::uint32_t flagProbability() const { return sse_.probability(cell_); }
  void learnFlag(bool hit) { sse_.learn(cell_, hit); }

  void learn(std::uint8_t byte, std::uint32_t nextPos) {
    tree_.matchChildren(byte, view_);  // found once, for the credit and the update
    model::creditBestContext<Variant>(tree_, view_, byte, escapeFloor_, escapeCount_, memo_.get());
    tree_.update(byte, nextPos);
  }

  bool outOfMemory() const { return tree_.outOfMemory(); }
  const model::ContextTree& tree() const { return tree_; }

 private:
  void prepare() {
    tree_.buildLazyChildren();
    tree_.clampOrder();
    tree_.fillView(view_);
  }
  void estimate(std::uint32_t byteIndex) {
    const model::EstimateResult result =
        model::estimate<Variant>(view_, escapeCount_, byteIndex, table_, memo_.get());
    escapeFloor_ = result.escapeFloor;
    cell_ = sse_.pickCell(table_, result.mixedCount, view_);
  }

  model::ContextTree tree_;
  std::unique_ptr<model::EstimatorMemo> memo_;
  model::ActiveView view_;
  model::SseTable sse_;
  model::FrequencyTable table_{};
  double escapeFloor_ = 0;
  std::uint32_t cell_ = 0;
  std::int32_t escapeCount_ = 1;
};

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_BYTE_MODEL_H_
