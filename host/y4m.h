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

#include "convert/frames.h"
#include "plugin_api/plugin_api.h"

namespace host {

// Input that is not a 4:2:2 YUV4MPEG2 stream, or ends early.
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

// Writing failed because the reader downstream has gone.
class BrokenPipe : public std::runtime_error {
  public:
    BrokenPipe() : std::runtime_error("broken pipe") {}
};

inline constexpr int kY4mMaxWidth = 65536;
inline constexpr int kY4mMaxHeight = 32768;
inline constexpr int64_t kY4mMaxFrameBytes = int64_t{1} << 30;

// The chroma formats the command reads: planar 4:2:2, and 4:2:0 (whose
// chroma rows it widens for the filter and narrows again).
enum class Y4mChroma { k422, k420 };

struct Y4mHeader {
    std::string line;  // as read, without its newline; written back unchanged
    int width = 0;
    int height = 0;
    unsigned fps_numerator = 25;
    unsigned fps_denominator = 1;
    char interlacing = '?';              // p, t, b, m or ?
    Y4mChroma chroma = Y4mChroma::k420;  // a header without C is 4:2:0

    // The planes' bytes of one frame: Y, then U, then V.
    int64_t luma_bytes() const { return int64_t{width} * height; }
    int chroma_height() const { return chroma == Y4mChroma::k422 ? height : (height + 1) / 2; }
    int64_t chroma_bytes() const { return int64_t{width / 2} * chroma_height(); }
    int64_t frame_bytes() const { return luma_bytes() + 2 * chroma_bytes(); }
    VideoInfo video_info() const;
    bool top_field_first() const { return interlacing == 't'; }
};

// Whether a frame of a 4:2:0 stream keeps its chroma rows by field (each
// chroma row sampled from one field) rather than by frame: a progressive
// stream (Ip) by frame, any other by field; in a stream of mixed frames (Im)
// the frame's own I parameter says, by its chroma (third) or else its
// sampling (second) letter, p for progressive, i for interlaced.
bool ChromaByField(const Y4mHeader& header, const std::string& frame_line);

// The planar layout of one frame of the stream, its 4:2:0 chroma sited as
// ChromaByField says.
convert::PlanarFormat FrameFormat(const Y4mHeader& header, const std::string& frame_line);

// Parses and checks a header line (without its newline). Throws StreamError.
Y4mHeader ParseY4mHeader(const std::string& line);

// Where a reader's bytes come from: bytes into `out` (count > 0 of them),
// and once `out` is full, on into `spill` (spill_count, possibly 0), where
// the reader keeps what follows: one readv(2). Returns how many were read in
// all, 0 at the end of the stream. Throws on a read error.
using ByteSource =
    std::function<size_t(uint8_t* out, size_t count, uint8_t* spill, size_t spill_count)>;

// The reading of a stream was given up: another part of the run has failed.
class ReadCancelled : public std::runtime_error {
  public:
    ReadCancelled() : std::runtime_error("reading was cancelled") {}
};

// readv(2) of `fd`, retried when a signal interrupts it. Throws
// std::system_error "cannot read " + target (target: "\"in.y4m\"", ...).
// With `cancel` (a descriptor, or -1), each read first waits until `fd` or
// `cancel` has something to read, and throws ReadCancelled for `cancel`.
ByteSource ReadFrom(int fd, std::string target, int cancel = -1);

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
class Y4mReader {
  public:
    // Reads and checks the header. Throws StreamError, or what the source throws.
    explicit Y4mReader(ByteSource source);

    const Y4mHeader& header() const { return header_; }
    // Bytes of the header, newline included.
    size_t header_bytes() const { return header_.line.size() + 1; }

    // Reads the next frame's FRAME line (without its newline) and its
    // header().frame_bytes() planar bytes. Returns false at the end of the
    // stream, between frames; throws StreamError when it ends inside one.
    bool ReadFrameBytes(std::string& frame_line, FrameBytes& planes);

    // The next frame as a new YUY2 frame, its 4:2:0 chroma widened; an empty
    // handle at the end.
    PVideoFrame ReadFrame(std::string& frame_line);

  private:
    bool ReadLine(std::string& line, size_t max_bytes);
    size_t ReadUpTo(uint8_t* out, size_t count);
    bool Fill();

    ByteSource source_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    Y4mHeader header_;
    FrameBytes planes_;  // for ReadFrame
    convert::ConvertKernels convert_;
    int frames_read_ = 0;
};

class Y4mWriter {
  public:
    // `target` names the output in errors: "\"out.y4m\"", "standard output".
    Y4mWriter(int fd, std::string target);

    void WriteHeader(const Y4mHeader& header);
    // Writes a FRAME line (without its newline) and the frame's planar bytes
    // in one writev(2), short writes retried.
    void WriteFrameBytes(const std::string& frame_line, const uint8_t* planes);
    // Writes one YUY2 frame of the header's geometry as planar 4:2:2; a
    // 4:2:0 stream is written from its planar bytes alone.
    void WriteFrame(const std::string& frame_line, const VideoFrame& frame);

  private:
    int fd_;
    std::string target_;
    Y4mHeader header_;
    std::unique_ptr<uint8_t[]> planes_;  // made with the first frame
    convert::ConvertKernels convert_;
};

// Writes every byte, retrying short writes. Throws BrokenPipe when the reader
// has gone, else std::system_error "cannot write " + target.
void WriteAll(int fd, const void* data, size_t size, const std::string& target);

}  // namespace host
