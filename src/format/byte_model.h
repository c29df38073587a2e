// ByteModel: the whole model of one run, stepped once per byte.
//
// Both directions drive it the same way, so their models cannot drift:
//   setUp; then per byte i: predict(i), code the flag with flagProbability(),
//   learnFlag(hit), on a miss code the byte against table(), then
//   learn(byte, i + 1).
// predict runs buildLazyChildren, clampOrder, estimate and pickCell; learn
// runs creditBestContext and the tree's update.
#ifndef KESTREL_FORMAT_BYTE_MODEL_H_
#define KESTREL_FORMAT_BYTE_MODEL_H_

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "format/header.h"
#include "model/linked_context_tree.h"
#include "model/order_credit.h"
#include "model/sse_table.h"
#include "model/symbol_estimator.h"

namespace kestrel::format {

template <class Variant>
class ByteModel {
 public:
  explicit ByteModel(std::uint32_t blockLimit = model::kMaxBlocks)
      : tree_(blockLimit), memo_(new (std::nothrow) model::EstimatorMemo) {}
  ByteModel(const ByteModel&) = delete;
  ByteModel& operator=(const ByteModel&) = delete;

  // dataBuffer: the history the tree resolves lazy children from (the
  // encoder's input, the decoder's output). Returns false when out of memory.
  // REQUIRES: settings within the header's limits.
  bool setUp(const std::uint8_t* dataBuffer, const CompressedHeader& settings) {
    if (!memo_ || !tree_.init(dataBuffer)) return false;
    escapeCount_ = 1;
    tree_.setLimits(settings.maxOrder, nodeBudgetFor(settings.dictionarySize));
    tree_.resetActive();
    sse_.reset();
    return true;
  }

  void predict(std::uint32_t byteIndex) {
    tree_.buildLazyChildren();
    tree_.clampOrder();
    tree_.fillView(view_, words_);
    const model::EstimateResult result =
        model::estimate<Variant>(view_, escapeCount_, byteIndex, table_, memo_.get());
    escapeFloor_ = result.escapeFloor;
    cell_ = sse_.pickCell(table_, result.mixedCount, view_);
  }

  const model::FrequencyTable& table() const { return table_; }
  std::uint32_t flagProbability() const { return sse_.probability(cell_); }
  void learnFlag(bool hit) { sse_.learn(cell_, hit); }

  void learn(std::uint8_t byte, std::uint32_t nextPos) {
    model::creditBestContext<Variant>(tree_, view_, byte, escapeFloor_, escapeCount_, memo_.get());
    tree_.update(byte, nextPos);
  }

  bool outOfMemory() const { return tree_.outOfMemory(); }
  const model::LinkedContextTree& tree() const { return tree_; }
  std::int32_t escapeCount() const { return escapeCount_; }

 private:
  model::LinkedContextTree tree_;
  std::unique_ptr<model::EstimatorMemo> memo_;
  model::ActiveView view_;
  std::vector<std::uint32_t> words_;
  model::SseTable sse_;
  model::FrequencyTable table_{};
  double escapeFloor_ = 0;
  std::uint32_t cell_ = 0;
  std::int32_t escapeCount_ = 1;
};

}  // namespace kestrel::format

#endif  // KESTREL_FORMAT_BYTE_MODEL_H_
