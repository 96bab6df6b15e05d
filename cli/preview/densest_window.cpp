#include "cli/preview/densest_window.h"

#include <algorithm>
#include <cstddef>

namespace cli {

namespace {

// The start of a window of `size` over [0, extent) that centres the span
// [first, last] (at most `size` long) and stays inside.
int Centred(int first, int last, int size, int extent) {
    const int start = first - (size - (last - first + 1)) / 2;
    return std::clamp(start, 0, extent - size);
}

}  // namespace

Window DensestWindow(const std::vector<uint8_t>& cells, int cols, int rows, int window_cols,
                     int window_rows) {
    const auto cell = [&](int x, int y) { return cells[size_t(y) * size_t(cols) + size_t(x)]; };

    // band[x]: the set cells of column x in rows [y, y + window_rows).
    std::vector<int32_t> band(size_t(cols), 0);
    for (int y = 0; y < window_rows; ++y)
        for (int x = 0; x < cols; ++x)
            band[size_t(x)] += cell(x, y);
    Window best;
    for (int y = 0;; ++y) {
        int64_t sum = 0;
        for (int x = 0; x < window_cols; ++x)
            sum += band[size_t(x)];
        for (int x = 0;; ++x) {
            if (sum > best.count) best = {x, y, sum};
            if (x + window_cols == cols) break;
            sum += band[size_t(x + window_cols)] - band[size_t(x)];
        }
        if (y + window_rows == rows) break;
        for (int x = 0; x < cols; ++x)
            band[size_t(x)] += cell(x, y + window_rows) - cell(x, y);
    }
    if (best.count == 0) return {(cols - window_cols) / 2, (rows - window_rows) / 2, 0};

    int left = cols, right = -1, top = rows, bottom = -1;
    for (int y = best.y; y < best.y + window_rows; ++y) {
        for (int x = best.x; x < best.x + window_cols; ++x) {
            if (!cell(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    best.x = Centred(left, right, window_cols, cols);
    best.y = Centred(top, bottom, window_rows, rows);
    return best;
}

}  // namespace cli
