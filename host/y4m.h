// YUV4MPEG2 streams of 8-bit 4:2:2 video, read into and written from packed
// YUY2 frames (Y0 U Y1 V per macropixel) without loss.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin_api.h"

namespace host {

// Input that is not a 4:2:2 YUV4MPEG2 stream, or ends early.
class StreamError : public std::runtime_error {
  public:
    explicit StreamError(const std::string& message) : std::runtime_error(message) {}
};

// Writing failed because the reader downstream has gone.
class BrokenPipe : public std::runtime_error {
  public:
    BrokenPipe() : std::runtime_error("broken pipe") {}
};

inline constexpr int kY4mMaxWidth = 65536;
inline constexpr int kY4mMaxHeight = 32768;
inline constexpr int64_t kY4mMaxFrameBytes = int64_t{1} << 30;

struct Y4mHeader {
    std::string line;  // as read, without its newline; written back unchanged
    int width = 0;
    int height = 0;
    unsigned fps_numerator = 25;
    unsigned fps_denominator = 1;
    char interlacing = '?';  // p, t, b, m or ?

    int64_t frame_bytes() const { return 2 * int64_t{width} * height; }
    VideoInfo video_info() const;
    bool top_field_first() const { return interlacing == 't'; }
};

// Parses and checks a header line (without its newline). Throws StreamError.
Y4mHeader ParseY4mHeader(const std::string& line);

// Where a reader's bytes come from: up to `count` (> 0) bytes into `out`;
// returns how many were read, 0 at the end of the stream. Throws on a read
// error.
using ByteSource = std::function<size_t(uint8_t* out, size_t count)>;

// read(2) of `fd`, retried when a signal interrupts it. Throws
// std::system_error "cannot read " + target (target: "\"in.y4m\"", ...).
ByteSource ReadFrom(int fd, std::string target);

// Reads a stream through a buffer of its own. Memory follows what has
// arrived: the first frame's bytes are kept as they come, and nothing is
// sized from the header alone.
class Y4mReader {
  public:
    // Reads and checks the header. Throws StreamError, or what the source throws.
    explicit Y4mReader(ByteSource source);

    const Y4mHeader& header() const { return header_; }
    // Bytes of the header, newline included.
    size_t header_bytes() const { return header_.line.size() + 1; }

    // Reads the next frame into a new YUY2 frame and keeps its FRAME line in
    // `frame_line`. Returns an empty handle at the end of the stream.
    PVideoFrame ReadFrame(std::string& frame_line);

  private:
    bool ReadLine(std::string& line, size_t max_bytes);
    size_t ReadUpTo(uint8_t* out, size_t count);
    bool Fill();
    // The planes' storage at `size` bytes, keeping the first `keep`.
    void ResizePlanes(size_t keep, size_t size);

    ByteSource source_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    Y4mHeader header_;
    std::unique_ptr<uint8_t[]> planes_;  // planar bytes of the frame being read
    size_t planes_size_ = 0;
    int frames_read_ = 0;
};

class Y4mWriter {
  public:
    // `target` names the output in errors: "\"out.y4m\"", "standard output".
    Y4mWriter(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}

    void WriteHeader(const Y4mHeader& header);
    // Writes one YUY2 frame of the header's geometry as planar 4:2:2.
    void WriteFrame(const std::string& frame_line, const VideoFrame& frame);

  private:
    int fd_;
    std::string target_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<uint8_t[]> planes_;  // made with the first frame
};

// Writes every byte, retrying short writes. Throws BrokenPipe when the reader
// has gone, else std::system_error "cannot write " + target.
void WriteAll(int fd, const void* data, size_t size, const std::string& target);

// Planar 4:2:2 (Y plane, then U, then V) to packed YUY2 rows and back.
void PlanarToYuy2(const uint8_t* planes, int width, int height, uint8_t* yuy2, ptrdiff_t pitch);
void Yuy2ToPlanar(const uint8_t* yuy2, ptrdiff_t pitch, int width, int height, uint8_t* planes);

}  // namespace host
