#include "tests/support/output_check.h"

#include "output/check_mode.h"

namespace testing_support {

namespace {

int ExpectedByte(const Image& source, const kestrova::MarkRows& marks, bool checkmode, int y,
                 int k) {
    const int m = k / kestrova::kMacropixelBytes;
    const uint8_t at = source.row(y)[k];
    if (m >= marks.count) return at;
    const bool selected = (marks.row(y)[m] & kestrova::MARK_REPAIR) != 0;
    if (checkmode) {
        if (y < kestrova::kFirstPaintedRow || k % 2 == 0) return at;
        return selected ? kestrova::kSelectedChroma : kestrova::kNeutralChroma;
    }
    if (!selected || y < 1 || y + 1 >= source.height) return at;
    return (source.row(y - 1)[k] + 2 * at + source.row(y + 1)[k]) >> 2;
}

}  // namespace

std::string UnexplainedOutput(const Image& source, const Image& out,
                              const kestrova::MarkRows& marks, bool checkmode) {
    for (int y = 0; y < source.height; ++y) {
        for (int k = 0; k < source.row_bytes(); ++k) {
            const int expected = ExpectedByte(source, marks, checkmode, y, k);
            if (out.row(y)[k] != expected)
                return "row " + std::to_string(y) + ", byte " + std::to_string(k) + ": " +
                       std::to_string(out.row(y)[k]) + " where the marks give " +
                       std::to_string(expected);
        }
    }
    return {};
}

}  // namespace testing_support
