/*
 * Checks byte for byte what BlendMarked and PaintMarks write for small images of four-byte
 * macropixels, each with a mark of its own. Every test goes through Output, which picks the
 * operation by `checkmode`, runs the plain kernels and hands back the rows without their padding.
 * The worked examples compare with bytes written out by hand, while the random tests leave it to
 * UnexplainedOutput to compare source, marks and result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "output/output.h"
#include "tests/support/frames.h"
#include "tests/support/output_check.h"

namespace {

using testing_support::Image;
using testing_support::MakeImage;
using testing_support::ParseMarks;

// The height is the number of rows given. Each row must hold the two bytes per pixel that `width`
// asks for, 16 for a width of 8, because the copy goes by the row's own length.
Image FromRows(int width, std::initializer_list<std::vector<uint8_t>> rows) {
    Image image = MakeImage(width, int(rows.size()));
    int y = 0;
    for (const auto& row : rows)
        std::copy(row.begin(), row.end(), image.row(y++));
    return image;
}

// Runs one output operation from `source` with the given marks into a
// destination whose rows are `dest_pitch` bytes apart and which holds 0xEE
// before: every image byte must be written, no padding byte.
Image Output(const Image& source, const std::vector<uint8_t>& marks, bool checkmode,
             int dest_pitch = 0) {
    const int count = source.row_bytes() / 4;
    std::vector<uint8_t> rows = marks;
    // Marks lie packed, `count` to a row. A list that is too short is filled up with 0, that is,
    // with unmarked macropixels.
    rows.resize(size_t(count) * size_t(source.height), 0);
    const kestrova::MarkRows mark_rows{rows.data(), count, count, source.height};
    const int row_bytes = source.row_bytes();
    if (dest_pitch == 0) dest_pitch = row_bytes;
    std::vector<uint8_t> dest(size_t(dest_pitch) * size_t(source.height), 0xEE);

    const kestrova::OutputKernels kernels = kestrova::OutputKernelsFor(kestrova::CpuLevel::kPlain);
    if (checkmode)
        kestrova::PaintMarks(kernels, mark_rows, row_bytes, source.bytes.data(), row_bytes,
                             dest.data(), dest_pitch);
    else
        kestrova::BlendMarked(kernels, mark_rows, row_bytes, source.bytes.data(), row_bytes,
                              dest.data(), dest_pitch);

    // Leaving the padding out lets results of different pitches be compared with the same expected
    // bytes.
    Image out = MakeImage(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* row = dest.data() + y * dest_pitch;
        std::copy(row, row + row_bytes, out.row(y));
        EXPECT_TRUE(
            std::all_of(row + row_bytes, row + dest_pitch, [](uint8_t b) { return b == 0xEE; }))
            << "padding of row " << y << " written";
    }
    return out;
}

// Four macropixels a row. The third is the same in all rows, so blending it gives back its own
// bytes even where it is marked: (20 + 2 * 20 + 20) / 4 = 20.
const Image kExample =
    FromRows(8, {{50, 128, 50, 128, 1, 60, 0, 200, 10, 20, 30, 40, 0, 0, 0, 0},
                 {150, 120, 150, 136, 2, 61, 3, 201, 10, 20, 30, 40, 0, 0, 0, 0},
                 {50, 128, 50, 128, 2, 60, 3, 203, 10, 20, 30, 40, 0, 0, 0, 0},
                 {150, 120, 150, 136, 9, 64, 4, 255, 10, 20, 30, 40, 0, 0, 0, 0}});
const std::vector<uint8_t> kExampleMarks = ParseMarks({". . . .", "7 3 7 1", ". 7 . .", ". . . ."});

// Only a mark of 7 blends; the 3 and the 1 in row 1 leave their macropixels alone. A blended byte
// is (above + 2 * at + below) / 4, chroma like luma: the first byte of row 1 becomes (50 + 300 +
// 50) / 4 = 100 and the second (128 + 240 + 128) / 4 = 124.
TEST(BlendMarked, WorkedExample) {
    const Image expected =
        FromRows(8, {{50, 128, 50, 128, 1, 60, 0, 200, 10, 20, 30, 40, 0, 0, 0, 0},
                     {100, 124, 100, 132, 2, 61, 3, 201, 10, 20, 30, 40, 0, 0, 0, 0},
                     {50, 128, 50, 128, 3, 61, 3, 215, 10, 20, 30, 40, 0, 0, 0, 0},
                     {150, 120, 150, 136, 9, 64, 4, 255, 10, 20, 30, 40, 0, 0, 0, 0}});
    EXPECT_EQ(Output(kExample, kExampleMarks, false).bytes, expected.bytes);
    EXPECT_EQ(Output(kExample, kExampleMarks, false, 40).bytes, expected.bytes);
}

// Rows 0 and 1 are copied, although row 1 has marks of 7. From row 2 through the last row luma
// stays and both chroma bytes are replaced, by 160 under a 7 and by 128 where there is no mark: 2,
// 60, 3, 203 becomes 2, 160, 3, 160.
TEST(PaintMarks, WorkedExample) {
    const Image expected =
        FromRows(8, {{50, 128, 50, 128, 1, 60, 0, 200, 10, 20, 30, 40, 0, 0, 0, 0},
                     {150, 120, 150, 136, 2, 61, 3, 201, 10, 20, 30, 40, 0, 0, 0, 0},
                     {50, 128, 50, 128, 2, 160, 3, 160, 10, 128, 30, 128, 0, 128, 0, 128},
                     {150, 128, 150, 128, 9, 128, 4, 128, 10, 128, 30, 128, 0, 128, 0, 128}});
    EXPECT_EQ(Output(kExample, kExampleMarks, true).bytes, expected.bytes);
    EXPECT_EQ(Output(kExample, kExampleMarks, true, 48).bytes, expected.bytes);
}

// The sum must be divided once, rounding down: (2 + 4 + 9) / 4 = 3.75 gives 3, where two
// rounded-up averages in a row would give 6 and then 4. The case of 255 sums to 1020, more than a
// byte holds.
TEST(BlendMarked, FloorsTheWeightedMean) {
    struct Case {
        uint8_t above, at, below, blend;
    };
    for (const Case c :
         {Case{2, 2, 9, 3}, Case{201, 203, 255, 215}, Case{255, 255, 255, 255}, Case{0, 0, 0, 0}}) {
        const Image source =
            FromRows(2, {std::vector<uint8_t>(4, c.above), std::vector<uint8_t>(4, c.at),
                         std::vector<uint8_t>(4, c.below)});
        const Image out = Output(source, {0, 7, 0}, false);
        EXPECT_EQ(std::vector<uint8_t>(out.row(1), out.row(1) + 4),
                  std::vector<uint8_t>(4, c.blend))
            << int(c.above) << " " << int(c.at) << " " << int(c.below);
    }
}

// Every row length from 1 to 9 macropixels, so that rows shorter than a group
// of four and the one to three macropixels after the last group all run.
TEST(BlendMarked, TestsEveryMacropixelByItsOwnMark) {
    // A fixed seed gives the same marks on every run, so a failure repeats.
    std::mt19937 random(5);
    for (int mask_pitch = 1; mask_pitch <= 9; ++mask_pitch) {
        for (bool odd_width : {false, true}) {
            const int width = 2 * mask_pitch + (odd_width ? 1 : 0);
            const Image source = testing_support::RandomImage(width, 6, uint32_t(mask_pitch));
            std::vector<uint8_t> marks(size_t(mask_pitch * 6));
            for (uint8_t& mark : marks)
                mark = std::array<uint8_t, 4>{0, 1, 3, 7}[random() % 4];

            const Image out = Output(source, marks, false, source.row_bytes() + 12);
            EXPECT_EQ(testing_support::UnexplainedOutput(
                          source, out, {marks.data(), mask_pitch, mask_pitch, 6}, false),
                      "")
                << "width " << width;
        }
    }
}

// The half macropixel that ends a row of odd width is copied as it is.
TEST(PaintMarks, PaintsChromaFromRowTwo) {
    std::mt19937 random(9);
    for (int mask_pitch : {1, 3, 4, 7}) {
        for (bool odd_width : {false, true}) {
            // An odd width adds half a macropixel, for which there is no mark.
            const int width = 2 * mask_pitch + (odd_width ? 1 : 0);
            const Image source = testing_support::RandomImage(width, 5, 3);
            std::vector<uint8_t> marks(size_t(mask_pitch * 5));
            for (uint8_t& mark : marks)
                mark = std::array<uint8_t, 4>{0, 1, 3, 7}[random() % 4];
            const Image out = Output(source, marks, true, source.row_bytes() + 12);
            EXPECT_EQ(testing_support::UnexplainedOutput(
                          source, out, {marks.data(), mask_pitch, mask_pitch, 5}, true),
                      "")
                << "width " << width;
        }
    }
}

// Everything is marked 7, so an unchanged result cannot come from missing marks. With one or two
// rows none has a neighbour both above and below to blend with, and painting starts only at row 2.
TEST(Output, FramesOfFewerThanThreeRowsComeBackUnchanged) {
    for (int height : {1, 2}) {
        const Image source = testing_support::RandomImage(8, height, 1);
        const std::vector<uint8_t> marks(size_t(4 * height), 7);
        EXPECT_EQ(Output(source, marks, false).bytes, source.bytes);
        EXPECT_EQ(Output(source, marks, true).bytes, source.bytes);
    }
}

}  // namespace
