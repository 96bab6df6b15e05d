// The place of a fixed-size window over a grid of cells that holds the most
// set cells: where a preview looks in a frame's selection.
#pragma once

#include <cstdint>
#include <vector>

namespace cli {

struct Window {
    int x = 0;          // left column
    int y = 0;          // top row
    int64_t count = 0;  // set cells inside
};

// `cells` holds `cols` x `rows` bytes, row by row, each 0 or 1; the window
// is `window_cols` x `window_rows`, 1 to `cols` and 1 to `rows`. Of the
// windows holding the most set cells, the first in raster order, then moved
// to centre the set cells it holds (as far as the grid allows), which keeps
// them all inside. With no cell set, the window at the centre, count 0.
// Takes O(cols x rows) time and O(cols) memory beyond the grid.
Window DensestWindow(const std::vector<uint8_t>& cells, int cols, int rows, int window_cols,
                     int window_rows);

}  // namespace cli
