// Mark maps prepared for the tests of the stages, and read back as tables.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "markmap/markmap.h"
#include "tests/support/select_stages.h"

namespace testing_support {

// The setup of a map of mask_pitch x height entries. The thresholds are used
// as given, squares or not.
kestrova::MarkMapSetup MapSetup(int mask_pitch, int height, int32_t pass1_sq = 2304,
                                int32_t pass2_sq = 1156);

// A map whose stages run the kernels of `level`.
inline kestrova::MarkMap MakeMap(const kestrova::MarkMapSetup& setup,
                                 kestrova::CpuLevel level = kestrova::CpuLevel::kPlain) {
    return kestrova::MarkMap(setup, kestrova::MarkMapKernelsFor(level));
}

// Entries row after row, mask_pitch to a row, into and out of the map.
void SetMarks(kestrova::MarkMap& map, const std::vector<uint8_t>& entries);
void SetGrow(kestrova::MarkMap& map, const std::vector<uint8_t>& entries);
std::vector<uint8_t> MarkEntries(const kestrova::MarkMap& map);
std::vector<uint8_t> GrowEntries(const kestrova::MarkMap& map);

// The marks as FormatMarks writes them.
std::string Marks(const kestrova::MarkMap& map);

// The selection run on `map` with the kernels of `level`, whole or a stage
// at a time. The span ring's positions carry from one call to the next, as
// offsets from the ring's start; each fill starts them at 0.
class SelectionRun {
  public:
    explicit SelectionRun(kestrova::MarkMap& map,
                          kestrova::CpuLevel level = kestrova::CpuLevel::kPlain);

    void SelectRegions();
    void GrowRegion(int32_t x, int32_t row);
    void SpreadRepair(int32_t x, int32_t row);
    void PushScoreSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row);
    void CloseRowGaps(int32_t row);

    ptrdiff_t ring_read() const { return read_; }
    ptrdiff_t ring_write() const { return write_; }

  private:
    template <class Call>
    void Run(Call call);

    kestrova::MarkMap& map_;
    const kestrova::SelectionKernels kernels_;
    const SelectionStages stages_;
    ptrdiff_t read_ = 0;
    ptrdiff_t write_ = 0;
};

}  // namespace testing_support
