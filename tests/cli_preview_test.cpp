// The command's preview: where it looks, what it shows and how it is drawn.
#include <png.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/preview/densest_window.h"
#include "cli/preview/preview_layout.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"

namespace {

using testing::HasSubstr;
using testing_support::Cli;
using testing_support::Image;
using testing_support::Result;
using testing_support::WriteFile;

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

// A still textured background (no comb), and where `block` > 0 a bright
// square of that size whose odd rows, the later field, have moved 8 pixels
// to the right: it combs at its left and right edges.
Image BlockImage(int width, int height, int block, int left, int top) {
    Image image = testing_support::MakeImage(width, height);
    for (int y = 0; y < height; ++y) {
        const int from = left + (y % 2 ? 8 : 0);
        uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= from && x < from + block && y >= top && y < top + block;
            row[2 * x] = inside ? 235 : uint8_t(60 + (x * 7 + y * 3) % 40);
            row[2 * x + 1] = inside ? (x % 2 ? 90 : 200) : (x % 2 ? 128 : 120);
        }
    }
    return image;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return rgb.data() + 3 * (size_t(y) * width + x); }
};

Picture ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        picture = {};
    }
    return picture;
}

// The area and zoom the command says it shows.
struct Shown {
    cli::Crop crop;
    int zoom = 0;
};

std::optional<Shown> ShownIn(const std::string& err, int frame) {
    const std::string prefix = "frame " + std::to_string(frame) + ", ";
    const size_t at = err.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    Shown shown;
    cli::Crop& crop = shown.crop;
    if (std::sscanf(err.c_str() + at + prefix.size(), "%dx%d at %d,%d, zoom %dx", &crop.width,
                    &crop.height, &crop.x, &crop.y, &shown.zoom) != 5)
        return std::nullopt;
    return shown;
}

// The RGB of a YUY2 pixel, BT.601 limited range.
std::array<double, 3> Rgb(const Image& image, int x, int y) {
    const uint8_t* macropixel = image.row(y) + 4 * (x / 2);
    const double luma = 1.164 * (macropixel[x % 2 ? 2 : 0] - 16);
    const double cb = macropixel[1] - 128, cr = macropixel[3] - 128;
    const auto clamp = [](double v) { return std::clamp(v, 0.0, 255.0); };
    return {clamp(luma + 1.596 * cr), clamp(luma - 0.391 * cb - 0.813 * cr),
            clamp(luma + 2.018 * cb)};
}

// Every picture pixel of a few frame pixels of the shown area: its corners,
// its middle and a pixel of odd column.
void ExpectPanelShows(const Picture& picture, const cli::PreviewLayout& layout, int panel,
                      const Image& image, const Shown& shown, const std::string& what) {
    const cli::Crop& crop = shown.crop;
    const std::pair<int, int> points[] = {{0, 0},
                                          {crop.width - 1, 0},
                                          {0, crop.height - 1},
                                          {crop.width - 1, crop.height - 1},
                                          {crop.width / 2, crop.height / 2},
                                          {1 - crop.x % 2, crop.height / 3}};
    for (const auto& [x, y] : points) {
        const std::array<double, 3> expected = Rgb(image, crop.x + x, crop.y + y);
        for (int v = 0; v < shown.zoom; ++v) {
            for (int u = 0; u < shown.zoom; ++u) {
                const int px = layout.panel_x[panel] + x * shown.zoom + u;
                const int py = layout.panels_y + y * shown.zoom + v;
                ASSERT_LT(px, picture.width) << what;
                ASSERT_LT(py, picture.height) << what;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(picture.at(px, py)[c], expected[c], 1.0)
                        << what << ", panel " << panel << ", frame pixel " << crop.x + x << ","
                        << crop.y + y << ", channel " << c;
            }
        }
    }
}

bool Uniform(const Picture& picture, int left, int top, int width, int height) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (!std::equal(picture.at(x, y), picture.at(x, y) + 3, picture.at(left, top)))
                return false;
    return true;
}

// The caption and each panel's label are drawn: their strips are not a
// single colour.
void ExpectLabelled(const Picture& picture, const cli::PreviewLayout& layout,
                    const std::string& what) {
    EXPECT_FALSE(Uniform(picture, 0, layout.caption_y, picture.width, cli::kPreviewLineHeight))
        << what << ": the frame and the area";
    EXPECT_FALSE(Uniform(picture, 0, layout.caption_y + cli::kPreviewLineHeight, picture.width,
                         cli::kPreviewLineHeight))
        << what << ": the selection in view";
    for (int panel = 0; panel < 3; ++panel)
        EXPECT_FALSE(Uniform(picture, layout.panel_x[panel], layout.labels_y, cli::kPreviewMinSlot,
                             cli::kPreviewLineHeight))
            << what << ": the label of panel " << panel;
}

// At the default settings the picture fits in 2400 pixels at SD and at HD,
// enlarged so that single lines are more than a pixel, and shows the combed
// edges of the moving block; a frame with nothing selected shows its centre.
TEST_F(Cli, PreviewShowsTheSelectedAreaEnlargedWithinTheWidth) {
    struct Case {
        int width, height, block, left, top;
    };
    for (const Case& c :
         {Case{720, 480, 40, 600, 380}, Case{1920, 1080, 48, 1400, 860},
          Case{1920, 1080, 48, 40, 30}, Case{720, 480, 0, 0, 0}, Case{96, 48, 0, 0, 0}}) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " block at " + std::to_string(c.left) + "," +
                                 std::to_string(c.top);
        const Image image = BlockImage(c.width, c.height, c.block, c.left, c.top);
        WriteFile(Path("in.y4m"), testing_support::Y4mStream({image}));
        const Result result = Kestrova({"-y", "--preview", Path("p.png"), Path("in.y4m")});
        ASSERT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "p.png"})) << what;
        const std::optional<Shown> shown = ShownIn(result.err, 0);
        ASSERT_TRUE(shown) << what << ": " << result.err;
        const cli::Crop& crop = shown->crop;
        const Picture picture = ReadPng(Path("p.png"));
        EXPECT_LE(picture.width, 2400) << what;
        EXPECT_GE(shown->zoom, 3) << what;
        EXPECT_GE(crop.x, 0) << what;
        EXPECT_GE(crop.y, 0) << what;
        EXPECT_LE(crop.x + crop.width, c.width) << what;
        EXPECT_LE(crop.y + crop.height, c.height) << what;
        if (c.block > 0) {
            // Both combed edges: the block's columns in either field.
            EXPECT_LE(crop.x, c.left) << what;
            EXPECT_GE(crop.x + crop.width, c.left + c.block + 8) << what;
            EXPECT_LE(crop.y, c.top) << what;
            EXPECT_GE(crop.y + crop.height, c.top + c.block) << what;
            EXPECT_THAT(result.err, testing::Not(HasSubstr("nothing selected"))) << what;
        } else {
            EXPECT_THAT(result.err, HasSubstr("nothing selected: the centre of the frame"));
            EXPECT_NEAR(crop.x + crop.width / 2.0, c.width / 2.0, 2.0) << what;
            EXPECT_NEAR(crop.y + crop.height / 2.0, c.height / 2.0, 1.0) << what;
        }
        const cli::PreviewLayout layout = cli::LayOutPreview(crop.width, crop.height, shown->zoom);
        ExpectPanelShows(picture, layout, 0, image, *shown, what);
        ExpectLabelled(picture, layout, what);
    }
}

// Each panel against what the command itself writes for the frame: the
// source, the filtered frame and the check-mode frame.
TEST_F(Cli, PreviewHonoursCropAndZoom) {
    const std::vector<Image> images{testing_support::RandomImage(160, 96, 1),
                                    testing_support::RandomImage(160, 96, 2)};
    WriteFile(Path("in.y4m"), testing_support::Y4mStream(images));
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("out.y4m")}).status, 0);
    ASSERT_EQ(Kestrova({"--checkmode", Path("in.y4m"), Path("check.y4m")}).status, 0);
    const Image panels[3] = {images[1], testing_support::ReadY4mFile(Path("out.y4m"), 160)[1],
                             testing_support::ReadY4mFile(Path("check.y4m"), 160)[1]};
    struct Case {
        std::vector<std::string> args;
        std::optional<cli::Crop> crop;  // none: placed by the command
        int zoom;
    };
    const Case cases[] = {
        {{"--crop", "37:21:51:13", "--zoom", "4"}, cli::Crop{37, 21, 51, 13}, 4},
        {{"--crop", "160:96:0:0", "--zoom", "1"}, cli::Crop{160, 96, 0, 0}, 1},
        {{"--crop", "2:1:158:95"}, cli::Crop{2, 1, 158, 95}, cli::kMaxFittingZoom},
        {{"--crop", "160:96:0:0"}, cli::Crop{160, 96, 0, 0}, 4},
        {{"--zoom", "7"}, std::nullopt, 7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-y", "--preview", Path("p.png"), "--frame", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(Path("in.y4m"));
        const std::string what = testing::PrintToString(c.args);
        const Result result = Kestrova(args);
        ASSERT_EQ(result.status, 0) << what << ": " << result.err;
        const std::optional<Shown> shown = ShownIn(result.err, 1);
        ASSERT_TRUE(shown) << what << ": " << result.err;
        EXPECT_EQ(shown->zoom, c.zoom) << what;
        if (c.crop) {
            EXPECT_EQ(shown->crop.width, c.crop->width) << what;
            EXPECT_EQ(shown->crop.height, c.crop->height) << what;
            EXPECT_EQ(shown->crop.x, c.crop->x) << what;
            EXPECT_EQ(shown->crop.y, c.crop->y) << what;
        }
        const Picture picture = ReadPng(Path("p.png"));
        const cli::PreviewLayout layout =
            cli::LayOutPreview(shown->crop.width, shown->crop.height, shown->zoom);
        EXPECT_GE(picture.width, layout.width) << what;
        EXPECT_EQ(picture.height, layout.height) << what;
        for (int panel = 0; panel < 3; ++panel)
            ExpectPanelShows(picture, layout, panel, panels[panel], *shown, what);
        ExpectLabelled(picture, layout, what);
    }
}

// Without a font cairo would fall back on a stroke font of its own: the
// preview is refused instead, and nothing is written.
TEST_F(Cli, PreviewWithoutAFontWritesNothing) {
    WriteFile(Path("in.y4m"), testing_support::Y4mStream({testing_support::WovenImage(96, 48, 0)}));
    // A configuration of no font folders; fontconfig reads a relative name
    // from its own folder.
    WriteFile(Path("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const Result result = Shell("FONTCONFIG_FILE=\"$PWD/fonts.conf\" '" +
                                std::string(KESTROVA_CLI_PATH) + "' --preview p.png in.y4m");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kestrova: cannot draw the preview's text: fontconfig finds no font (DejaVu Sans is "
              "in Debian's fonts-dejavu-core)\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"fonts.conf", "in.y4m"}));
}

}  // namespace
