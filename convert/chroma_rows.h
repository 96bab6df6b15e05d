// Which 4:2:0 chroma row goes with which luma row when 4:2:0 is widened to
// 4:2:2 by repeating chroma rows, never interpolating.
#pragma once

#include <array>
#include <cstdint>

namespace convert {

// How the chroma rows of a 4:2:0 frame are sited.
enum class ChromaRows {
    // Interlaced: each chroma row belongs to one field. Even chroma rows are
    // the top field's (luma rows 0, 2, 4, ..), odd ones the bottom field's.
    kPerField,
    // Progressive: chroma row c lies between luma rows 2c and 2c + 1.
    kPerFrame,
};

// The chroma rows of a 4:2:0 frame of `height` luma rows: (height + 1) / 2.
int32_t ChromaRowCount(int32_t height);

// The chroma row that feeds luma row `luma_row` (0 .. height - 1, height >= 1):
//   kPerField: 2 * (luma_row / 4) + luma_row % 2, limited to the last chroma
//              row of the same field. A frame of two luma rows has one chroma
//              row, of the top field, and it feeds both luma rows.
//   kPerFrame: luma_row / 2.
int32_t ChromaRowFor(int32_t luma_row, int32_t height, ChromaRows rows);

// The luma rows that chroma row `chroma_row` (0 .. ChromaRowCount(height) - 1)
// feeds, in ascending order: always 1 to 3 of them, and every luma row is in
// the list of exactly one chroma row.
struct LumaRows {
    int32_t count = 0;
    std::array<int32_t, 3> rows{};
};
LumaRows LumaRowsFor(int32_t chroma_row, int32_t height, ChromaRows rows);

}  // namespace convert
