/*
 * Rebuilds, row by row, the frame that the marks call for and compares it with the real output.
 * UnexplainedOutput has ExpectedRow refill one shared buffer from the source for each row, so no
 * row depends on an earlier one. The search ends at the first row that differs.
 */
#include "tests/support/output_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "output/check_mode.h"

namespace testing_support {

namespace {

// Row y of the output the marks make of `source`, in `expected`.
void ExpectedRow(const Image& source, const kestrova::MarkRows& marks, bool checkmode, int y,
                 std::vector<uint8_t>& expected) {
    const uint8_t* at = source.row(y);
    uint8_t* out = expected.data();
    std::copy(at, at + source.row_bytes(), out);
    const uint8_t* const row_marks = marks.row(y);
    // An odd width leaves half a macropixel over: 5 pixels make 10 bytes, 10 / 4 gives 2 whole
    // macropixels, and the last two bytes stay as copied.
    const uint8_t* const marks_end =
        row_marks + std::min(marks.count, source.row_bytes() / kestrova::kMacropixelBytes);
    if (checkmode) {
        if (y < kestrova::kFirstPaintedRow) return;
        for (const uint8_t* mark = row_marks; mark < marks_end; ++mark, out += 4)
            out[1] = out[3] = (*mark & kestrova::MARK_REPAIR) ? kestrova::kSelectedChroma
                                                              : kestrova::kNeutralChroma;
        return;
    }
    if (y < 1 || y + 1 >= source.height) return;
    const uint8_t* above = source.row(y - 1);
    const uint8_t* below = source.row(y + 1);
    for (const uint8_t* mark = row_marks; mark < marks_end;
         ++mark, out += 4, at += 4, above += 4, below += 4) {
        if (!(*mark & kestrova::MARK_REPAIR)) continue;
        // The blend reads source rows and not `out`, so a repaired row cannot feed its neighbour.
        // Samples 10, 20 and 31 give 81 >> 2 = 20.
        for (int k = 0; k < 4; ++k)
            out[k] = uint8_t((above[k] + 2 * at[k] + below[k]) >> 2);
    }
}

}  // namespace

std::string UnexplainedOutput(const Image& source, const Image& out,
                              const kestrova::MarkRows& marks, bool checkmode) {
    const size_t row_bytes = size_t(source.row_bytes());
    std::vector<uint8_t> expected(row_bytes);
    for (int y = 0; y < source.height; ++y) {
        ExpectedRow(source, marks, checkmode, y, expected);
        const uint8_t* row = out.row(y);
        if (row_bytes == 0 || std::memcmp(row, expected.data(), row_bytes) == 0) continue;
        // memcmp has already found a difference, so mismatch stops inside the row and k is a valid
        // index.
        const size_t k =
            size_t(std::mismatch(expected.begin(), expected.end(), row).first - expected.begin());
        return "row " + std::to_string(y) + ", byte " + std::to_string(k) + ": " +
               std::to_string(row[k]) + " where the marks give " + std::to_string(expected[k]);
    }
    return {};
}

}  // namespace testing_support
