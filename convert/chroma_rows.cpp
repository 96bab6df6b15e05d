#include "convert/chroma_rows.h"

#include <algorithm>

namespace convert {

int32_t ChromaRowCount(int32_t height) {
    return (height + 1) / 2;
}

int32_t ChromaRowFor(int32_t luma_row, int32_t height, ChromaRows rows) {
    if (rows == ChromaRows::kPerFrame) return luma_row / 2;
    const int32_t field = luma_row % 2;
    const int32_t row = 2 * (luma_row / 4) + field;
    int32_t last = ChromaRowCount(height) - 1;
    if (last % 2 != field) --last;  // the last row of this field
    // With one chroma row only, the bottom field has none of its own.
    return last < 0 ? 0 : std::min(row, last);
}

// The rows that chroma row c feeds lie within 2c - 1 .. 2c + 3: per frame
// 2c and 2c + 1; per field 2c and 2c + 2 (top) or 2c - 1 and 2c + 1
// (bottom), and when c is the bottom field's last row, 2c + 3 of a frame of
// 4n + 2 rows, or, with one chroma row only, luma row 1. The forward mapping
// decides among them.
LumaRows LumaRowsFor(int32_t chroma_row, int32_t height, ChromaRows rows) {
    LumaRows fed;
    const int32_t first = std::max(0, 2 * chroma_row - 1);
    const int32_t last = std::min(height - 1, 2 * chroma_row + 3);
    for (int32_t y = first; y <= last && fed.count < 3; ++y)
        if (ChromaRowFor(y, height, rows) == chroma_row) fed.rows[size_t(fed.count++)] = y;
    return fed;
}

}  // namespace convert
