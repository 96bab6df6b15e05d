// Mark maps prepared for the tests of the stages, and read back as tables.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "markmap/markmap.h"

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

}  // namespace testing_support
