/*
 * Builds the stage table for a CPU level. The plain table is the starting value, and each level
 * reached replaces the whole table, so the last match wins.
 */
#include "tests/support/select_stages.h"

#include "markmap/select_plain.h"
#include "markmap/selection.h"

namespace testing_support {

SelectionStages PlainSelectionStages() {
    using Plain = kestrova::Selection<kestrova::PlainOps>;
    return {Plain::GrowRegion, Plain::SpreadRepair, Plain::PushScoreSpans, Plain::CloseRowGaps};
}

SelectionStages SelectionStagesFor(kestrova::CpuLevel level) {
    using kestrova::CpuLevel;
    level = kestrova::UsableCpuLevel(level);
    SelectionStages stages = PlainSelectionStages();
#if defined(__x86_64__)
    // Ascending order matters: at kAvx2 both tests pass, and AVX2's table must be assigned last.
    if (level >= CpuLevel::kSse2) stages = sse2::StagesTable();
    if (level >= CpuLevel::kAvx2) stages = avx2::StagesTable();
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) stages = neon::StagesTable();
#else
    (void)level;
#endif
    return stages;
}

}  // namespace testing_support
