// YUV4MPEG2 streams of 4:2:2 and 4:2:0 video of 8 to 16 bits and of 8-bit
// 4:1:1: the header, and each frame's FRAME line and planar bytes, read and
// written as they are. Samples of more than 8 bits are 16-bit little-endian
// words (C422p10, C420p16, ...), as ffmpeg writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "convert/frames.h"
#include "y4m/io.h"

namespace y4m {

// Input that is not a YUV4MPEG2 stream kestrova reads, or ends early.
class StreamError : public std::runtime_error {
  public:
    explicit StreamError(const std::string& message) : std::runtime_error(message) {}
};

// Input that does not start as a YUV4MPEG2 stream; `start` holds its first
// bytes (up to 64), for telling what it is instead.
class NotYuv4mpeg : public StreamError {
  public:
    explicit NotYuv4mpeg(std::string start)
        : StreamError("the input is not a YUV4MPEG2 stream"), start_(std::move(start)) {}
    const std::string& start() const { return start_; }

  private:
    std::string start_;
};

inline constexpr int kMaxWidth = 65536;
inline constexpr int kMaxHeight = 32768;
inline constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;

struct Header {
    std::string line;  // as read, without its newline; written back unchanged
    int width = 0;
    int height = 0;
    unsigned fps_numerator = 25;  // both 0 when the rate is not known (F0:0)
    unsigned fps_denominator = 1;
    char interlacing = '?';  // p, t, b, m or ?
    // Planar 4:2:2, 4:2:0 or 4:1:1; a header without C is 4:2:0. 4:2:0 is
    // k420PerField whatever its siting, which FrameFormat gives frame by
    // frame.
    convert::Chroma chroma = convert::Chroma::k420PerField;
    int depth = 8;  // bits per sample: 8, or 9 .. 16 in 16-bit words

    int sample_bytes() const { return depth > 8 ? 2 : 1; }
    // The planes' bytes of one frame: Y, then U, then V.
    int64_t luma_bytes() const { return int64_t{width} * height * sample_bytes(); }
    int64_t chroma_bytes() const {
        const convert::PlanarFormat planes{width, height, chroma, depth};
        return int64_t{planes.chroma_width()} * planes.chroma_height() * sample_bytes();
    }
    int64_t frame_bytes() const { return luma_bytes() + 2 * chroma_bytes(); }
    bool top_field_first() const { return interlacing == 't'; }
};

// Whether a frame of a 4:2:0 stream keeps its chroma rows by field (each
// chroma row sampled from one field) rather than by frame: a progressive
// stream (Ip) by frame, any other by field; in a stream of mixed frames (Im)
// the frame's own I parameter says, by its chroma (third) or else its
// sampling (second) letter, p for progressive, i for interlaced.
bool ChromaByField(const Header& header, const std::string& frame_line);

// The planar layout of one frame of the stream, its 4:2:0 chroma sited as
// ChromaByField says.
convert::PlanarFormat FrameFormat(const Header& header, const std::string& frame_line);

// Parses and checks a header line (without its newline). Throws StreamError.
Header ParseHeader(const std::string& line);

// The planar bytes of one frame, in storage that grows with what has arrived
// and is kept for the next frame of the stream: a header alone commits no
// memory, and a frame's storage is never zeroed before it is overwritten.
class FrameBytes {
  public:
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t capacity() const { return capacity_; }
    // Storage for `capacity` bytes, keeping the first `keep`.
    void Grow(size_t keep, size_t capacity);

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
};

// Reads a stream through a small buffer of its own; frame bytes go straight
// from the source into the frame's storage.
class Reader {
  public:
    // Reads and checks the header. Throws StreamError, or what the source throws.
    explicit Reader(ByteSource source);

    const Header& header() const { return header_; }
    // Bytes of the header, newline included.
    size_t header_bytes() const { return header_.line.size() + 1; }

    // Reads the next frame's FRAME line (without its newline) and its
    // header().frame_bytes() planar bytes. Returns false at the end of the
    // stream, between frames; throws StreamError when it ends inside one.
    bool ReadFrameBytes(std::string& frame_line, FrameBytes& planes);

  private:
    bool ReadLine(std::string& line, size_t max_bytes);
    size_t ReadUpTo(uint8_t* out, size_t count);
    bool Fill();

    ByteSource source_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    Header header_;
    int frames_read_ = 0;
};

class Writer {
  public:
    // `target` names the output in errors: "\"out.y4m\"", "standard output".
    Writer(int fd, std::string target);

    void WriteHeader(const Header& header);
    // Writes a FRAME line (without its newline) and the frame's planar bytes
    // in one writev(2), short writes retried.
    void WriteFrameBytes(const std::string& frame_line, const uint8_t* planes);

  private:
    int fd_;
    std::string target_;
    Header header_;
};

}  // namespace y4m
