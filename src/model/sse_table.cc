// SseTable: initial cells and the choice of a cell.
#include "model/sse_table.h"

namespace kestrel::model {

void SseTable::reset() {
  for (std::uint32_t row = 0; row < kSseRows; ++row) {
    for (std::uint32_t col = 0; col < kSseColumns; ++col) {
      cells_[row * kSseColumns + col] = static_cast<std::int32_t>(128 * row + 64);
    }
  }
  lastFlag_ = 0;
}

std::uint32_t SseTable::pickCell(const FrequencyTable& table, std::uint32_t mixedCount,
                                 const ActiveView& view) const {
  const std::uint64_t mpsShare = (std::uint64_t{4096} * static_cast<std::uint32_t>(table.mpsFreq)) /
                                 static_cast<std::uint32_t>(table.sum);
  const auto row = static_cast<std::uint32_t>(mpsShare >> 5);
  std::uint32_t column = 0;
  if (mixedCount >= 2) {
    const ContextStats& ctx = view.contexts[mixedCount - 1];
    const bool credited =
        2 * static_cast<std::int32_t>(ctx.winCount) >= static_cast<std::int32_t>(ctx.count) - 1;
    column = lastFlag_ | (ctx.headSymbol == table.mps ? 2u : 0u) | (credited ? 4u : 0u);
  }
  return row * kSseColumns + column;
}

}  // namespace kestrel::model
