// The command's preview: where it looks in a frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cli/densest_window.h"

namespace {

// The most set cells of any window, found by counting every one.
int64_t MostInAnyWindow(const std::vector<uint8_t>& cells, int cols, int rows, int window_cols,
                        int window_rows) {
    int64_t most = 0;
    for (int y = 0; y + window_rows <= rows; ++y) {
        for (int x = 0; x + window_cols <= cols; ++x) {
            int64_t count = 0;
            for (int v = y; v < y + window_rows; ++v)
                for (int u = x; u < x + window_cols; ++u)
                    count += cells[size_t(v * cols + u)];
            most = std::max(most, count);
        }
    }
    return most;
}

int64_t CountIn(const std::vector<uint8_t>& cells, int cols, const cli::Window& window,
                int window_cols, int window_rows) {
    int64_t count = 0;
    for (int v = window.y; v < window.y + window_rows; ++v)
        for (int u = window.x; u < window.x + window_cols; ++u)
            count += cells[size_t(v * cols + u)];
    return count;
}

TEST(DensestWindow, HoldsAsManyAsTheBestOfAllWindows) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 300; ++trial) {
        const int cols = 1 + int(random() % 24), rows = 1 + int(random() % 16);
        const int window_cols = 1 + int(random() % uint32_t(cols));
        const int window_rows = 1 + int(random() % uint32_t(rows));
        const uint32_t density = random() % 5;  // 0: none set, up to about half
        std::vector<uint8_t> cells(size_t(cols * rows));
        for (uint8_t& cell : cells)
            cell = random() % 8 < density;
        const cli::Window window = cli::DensestWindow(cells, cols, rows, window_cols, window_rows);
        const std::string what = "trial " + std::to_string(trial);
        ASSERT_GE(window.x, 0) << what;
        ASSERT_GE(window.y, 0) << what;
        ASSERT_LE(window.x + window_cols, cols) << what;
        ASSERT_LE(window.y + window_rows, rows) << what;
        EXPECT_EQ(window.count, MostInAnyWindow(cells, cols, rows, window_cols, window_rows))
            << what;
        EXPECT_EQ(CountIn(cells, cols, window, window_cols, window_rows), window.count) << what;
    }
}

// Of the windows that hold all of a small patch, the one centred on it; the
// centre of the grid when nothing is set.
TEST(DensestWindow, CentresWhatItHolds) {
    struct Case {
        std::vector<std::pair<int, int>> set;  // x, y
        int x, y;                              // of a 5 x 3 window over 12 x 9
    };
    const Case cases[] = {
        {{{6, 4}}, 4, 3}, {{{6, 4}, {7, 4}, {6, 5}}, 5, 4},
        {{{0, 0}}, 0, 0}, {{{11, 8}, {10, 7}}, 7, 6},
        {{}, 3, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> cells(12 * 9, 0);
        for (const auto& [x, y] : c.set)
            cells[size_t(y * 12 + x)] = 1;
        const cli::Window window = cli::DensestWindow(cells, 12, 9, 5, 3);
        EXPECT_EQ(window.x, c.x) << c.set.size() << " set";
        EXPECT_EQ(window.y, c.y) << c.set.size() << " set";
        EXPECT_EQ(window.count, int64_t(c.set.size()));
    }
}

}  // namespace
