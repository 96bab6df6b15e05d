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
    std::copy(at, at + source.row_bytes(), expected.begin());
    const int count = std::min(marks.count, source.row_bytes() / kestrova::kMacropixelBytes);
    const uint8_t* row_marks = marks.row(y);
    if (checkmode) {
        if (y < kestrova::kFirstPaintedRow) return;
        for (int m = 0; m < count; ++m) {
            const uint8_t paint = (row_marks[m] & kestrova::MARK_REPAIR) ? kestrova::kSelectedChroma
                                                                         : kestrova::kNeutralChroma;
            expected[size_t(4 * m + 1)] = expected[size_t(4 * m + 3)] = paint;
        }
        return;
    }
    if (y < 1 || y + 1 >= source.height) return;
    const uint8_t* above = source.row(y - 1);
    const uint8_t* below = source.row(y + 1);
    for (int m = 0; m < count; ++m) {
        if (!(row_marks[m] & kestrova::MARK_REPAIR)) continue;
        for (int k = 4 * m; k < 4 * m + 4; ++k)
            expected[size_t(k)] = uint8_t((above[k] + 2 * at[k] + below[k]) >> 2);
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
        const size_t k =
            size_t(std::mismatch(expected.begin(), expected.end(), row).first - expected.begin());
        return "row " + std::to_string(y) + ", byte " + std::to_string(k) + ": " +
               std::to_string(row[k]) + " where the marks give " + std::to_string(expected[k]);
    }
    return {};
}

}  // namespace testing_support
