// The YUV4MPEG2 reader and writer.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"
#include "tests/support/y4m_frames.h"
#include "y4m/y4m.h"

namespace {

// The cases give the tags in different orders, since the parser may not depend on position. The
// second has no F tag and must come out as 25:1, and "Ip" must not count as top field first.
TEST(Y4m, HeaderGivesGeometryRateAndParity) {
    struct Case {
        const char* line;
        unsigned fps_numerator, fps_denominator;
        bool top_field_first;
        char interlacing;
    };
    for (const Case& c :
         {Case{"YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C422", 30000, 1001, true, 't'},
          Case{"YUV4MPEG2 C422 Ib H480 W720 XYSCSS=422", 25, 1, false, 'b'},
          Case{"YUV4MPEG2 W720 H480 F50:1 Ip C422", 50, 1, false, 'p'}}) {
        const y4m::Header header = y4m::ParseHeader(c.line);
        EXPECT_EQ(header.line, c.line);
        EXPECT_EQ(header.width, 720);
        EXPECT_EQ(header.height, 480);
        EXPECT_EQ(header.chroma, convert::Chroma::k422);
        EXPECT_EQ(header.fps_numerator, c.fps_numerator) << c.line;
        EXPECT_EQ(header.fps_denominator, c.fps_denominator) << c.line;
        EXPECT_EQ(header.top_field_first(), c.top_field_first) << c.line;
        EXPECT_EQ(header.interlacing, c.interlacing) << c.line;
    }
    // A rate without its denominator is refused; it is not read as 30000:1.
    EXPECT_THROW(y4m::ParseHeader("YUV4MPEG2 W720 H480 F30000 C422"), y4m::StreamError);
}

// Hands out `stream` in pieces of 1 to `max_piece` bytes.
y4m::ByteSource InPieces(const std::string& stream, uint32_t seed, size_t max_piece) {
    // The source keeps a reference to `stream`, so the string must outlive it. `at` lives in the
    // closure and carries the read position from call to call.
    return [&stream, at = size_t(0), random = std::mt19937(seed), max_piece](
               uint8_t* out, size_t count, uint8_t*, size_t) mutable -> size_t {
        // With `max_piece` 61 the random term is 1 to 61. The minimum with what is left makes the
        // last piece short and every later call return 0.
        const size_t piece = std::min({count, stream.size() - at, 1 + random() % max_piece});
        std::memcpy(out, stream.data() + at, piece);
        at += piece;
        return piece;
    };
}

// Everything written to a file descriptor, kept in memory.
struct WrittenBytes {
    int fd = memfd_create("y4m", MFD_CLOEXEC);
    ~WrittenBytes() { close(fd); }
    std::string Read() const {
        // The file's size is the offset of its end. pread then reads from offset 0 without moving
        // the position.
        std::string bytes(size_t(lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        return bytes;
    }
};

// Frames of more than the reader's 1 MiB buffer, arriving a few bytes at a
// time, come through whole and are written back byte for byte.
TEST(Y4m, FramesOverOneMiBReadInSmallPiecesComeBackWhole) {
    // At two bytes a pixel a frame is 1030 * 580 * 2 = 1,194,800 bytes, above the 1,048,576 of 1
    // MiB.
    const std::vector<testing_support::Image> images = {testing_support::RandomImage(1030, 580, 1),
                                                        testing_support::RandomImage(1030, 580, 2)};
    const std::string stream = testing_support::Y4mStream(images, " XCOLORRANGE=FULL", " Ixyz");
    for (uint32_t seed : {1u, 2u}) {
        y4m::Reader reader(InPieces(stream, seed, 61));
        WrittenBytes written;
        y4m::Writer writer(written.fd, "memory");
        writer.WriteHeader(reader.header());
        std::string line;
        y4m::FrameBytes planes;
        int n = 0;
        // A null frame ends the loop. A third frame would make `images.at` throw, and the count
        // below catches a stream that ends early.
        for (; PVideoFrame frame = testing_support::ReadYuy2Frame(reader, line, planes); ++n) {
            EXPECT_EQ(testing_support::ReadFrame(*frame, 1030).bytes, images.at(size_t(n)).bytes);
            testing_support::WriteYuy2Frame(writer, reader.header(), line, *frame);
        }
        EXPECT_EQ(n, 2);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of over 2 MB.
        EXPECT_TRUE(written.Read() == stream) << "seed " << seed;
    }
}

}  // namespace
