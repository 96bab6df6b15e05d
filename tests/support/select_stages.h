// The stages the selection (markmap/select.h) is made of, each on its own, at
// every level: built for the tests and the benchmarks alone, so that the
// filter holds none of them. Each runs in a SelectionFrame as MarkMap::Select
// hands it out, on maps whose bit planes are not made.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "markmap/select.h"

namespace testing_support {

// Gives 3 to the region grown from the seed (x, row) over the grow map, or 7
// to the region of 3s around (x, row).
using FillFn = void(kestrova::SelectionFrame& frame, int32_t x, int32_t row);
// Queues the runs of `row` inside x_start .. x_end that grow.
using PushSpansFn = void(kestrova::SelectionFrame& frame, int32_t x_start, int32_t x_end,
                         int32_t row, int32_t from_row);
using CloseRowGapsFn = void(kestrova::SelectionFrame& frame, int32_t row);

struct SelectionStages {
    FillFn* grow_region;
    FillFn* spread_repair;
    PushSpansFn* push_score_spans;
    CloseRowGapsFn* close_row_gaps;
};

// The stages as kestrova::SelectionKernelsFor(level) runs them.
SelectionStages SelectionStagesFor(kestrova::CpuLevel level);

// The plain reference's, and each instruction set's.
SelectionStages PlainSelectionStages();
namespace sse2 {
SelectionStages StagesTable();
}  // namespace sse2
namespace avx2 {
SelectionStages StagesTable();
}  // namespace avx2
namespace neon {
SelectionStages StagesTable();
}  // namespace neon

}  // namespace testing_support
