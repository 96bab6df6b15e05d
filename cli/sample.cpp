#include "cli/sample.h"

#include <cstdint>
#include <string>
#include <vector>

#include "y4m/io.h"

namespace cli {

namespace {

struct Color {
    uint8_t y, u, v;
};

// A still background whose texture runs along the columns and changes only
// slowly down them, so that it shows no comb of its own.
Color Background(int x, int y) {
    const int bands = 3 * (((x + y) / 12) % 16);
    const int grain = (x * 37) % 11;
    return {uint8_t(64 + bands + grain), uint8_t(128 + 10 * ((x / 90) % 3 - 1)),
            uint8_t(128 + 10 * ((y / 120) % 3 - 1))};
}

// Two shapes that move between fields: a warm disc to the right, a cool
// block down and to the left. `time` counts fields.
bool InDisc(int x, int y, int time) {
    const int cx = 80 + 9 * time, cy = 170, radius = 56;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InBlock(int x, int y, int time) {
    const int left = 560 - 7 * time, top = 250 + 2 * time;
    return x >= left && x < left + 120 && y >= top && y < top + 90;
}

Color At(int x, int y, int time) {
    if (InDisc(x, y, time)) return {220, 90, 170};
    if (InBlock(x, y, time)) return {40, 180, 100};
    return Background(x, y);
}

}  // namespace

void WriteSample(int fd, const std::string& target) {
    const std::string header = "YUV4MPEG2 W" + std::to_string(kSampleWidth) + " H" +
                               std::to_string(kSampleHeight) + " F30000:1001 It A10:11 C422\n";
    y4m::WriteAll(fd, header.data(), header.size(), target);

    const size_t luma = size_t(kSampleWidth) * kSampleHeight;
    std::vector<uint8_t> planes(2 * luma);
    for (int n = 0; n < kSampleFrames; ++n) {
        for (int y = 0; y < kSampleHeight; ++y) {
            // Top field first: the odd rows were taken one field later.
            const int time = 2 * n + (y & 1);
            uint8_t* yp = planes.data() + size_t(y) * kSampleWidth;
            uint8_t* up = planes.data() + luma + size_t(y) * (kSampleWidth / 2);
            uint8_t* vp = up + luma / 2;
            for (int x = 0; x < kSampleWidth; ++x) {
                const Color c = At(x, y, time);
                yp[x] = c.y;
                if (x % 2 == 0) {
                    up[x / 2] = c.u;
                    vp[x / 2] = c.v;
                }
            }
        }
        static constexpr char kFrame[] = "FRAME\n";
        y4m::WriteAll(fd, kFrame, sizeof kFrame - 1, target);
        y4m::WriteAll(fd, planes.data(), planes.size(), target);
    }
}

}  // namespace cli
