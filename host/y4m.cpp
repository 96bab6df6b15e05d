/*
 * Reads and writes YUV4MPEG2 streams of 8-bit 4:2:2 video, converting between their separate
 * planes and packed YUY2 frames. The reader parses the header on construction, then each ReadFrame
 * takes one FRAME line and one frame of planes. Its bytes come from a ByteSource through a buffer
 * that ReadLine and ReadUpTo share, the unread part being begin_ to end_. The writer needs
 * WriteHeader before WriteFrame, since the header gives the frame size, and sends everything
 * through WriteAll.
 */
#include "host/y4m.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <system_error>

#include "host/frame_buffer.h"

namespace host {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";
constexpr std::string_view kFrameMagic = "FRAME";
constexpr size_t kMaxLineBytes = 64 * 1024;
// Also the size from which reads bypass the buffer, and the first allocation for the planes of a
// larger frame.
constexpr size_t kReadBufferBytes = 1 << 20;
constexpr const char* kConvertHint = "convert with ffmpeg -pix_fmt yuv422p";

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The token still has its letter: "W720" gives 720. Anything after the digits, as in "W72x", is
// refused.
int ParseDimension(std::string_view token, const char* what, int max) {
    int value = 0;
    const std::string_view digits = token.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error == std::errc::invalid_argument ||
        end != digits.data() + digits.size())
        throw StreamError(std::string("the YUV4MPEG2 header's ") + what + " " + Quoted(token) +
                          " is not a number");
    // On overflow from_chars still moves past all the digits, so a number too long for an int gets
    // through the check above and is reported here as too large.
    if (error == std::errc::result_out_of_range || value > max)
        throw StreamError(std::string("the ") + what + " " + std::string(digits) +
                          " is larger than " + std::to_string(max));
    if (value <= 0)
        throw StreamError(std::string("the ") + what + " " + std::to_string(value) +
                          " is not positive");
    return value;
}

}  // namespace

VideoInfo Y4mHeader::video_info() const {
    VideoInfo vi;
    vi.width = width;
    vi.height = height;
    vi.fps_numerator = fps_numerator;
    vi.fps_denominator = fps_denominator;
    vi.pixel_type = CS_YUY2;
    // Anything but t or b, such as p, sets no field order.
    vi.image_type = interlacing == 't' ? IT_TFF : interlacing == 'b' ? IT_BFF : 0;
    return vi;
}

Y4mHeader ParseY4mHeader(const std::string& line) {
    // The magic must end the line or be followed by a space, so "YUV4MPEG2X" is refused.
    if (line.compare(0, kMagic.size(), kMagic) != 0 ||
        (line.size() > kMagic.size() && line[kMagic.size()] != ' '))
        throw StreamError("the input is not a YUV4MPEG2 stream");
    Y4mHeader header;
    // Kept word for word, so that WriteHeader can repeat the parameters that are not interpreted
    // here.
    header.line = line;
    bool has_width = false, has_height = false;
    std::string chroma;

    std::istringstream tokens(line.substr(kMagic.size()));
    std::string token;
    // Extraction skips runs of spaces and never yields an empty token, so token[0] exists. A
    // repeated parameter overrides the earlier one.
    while (tokens >> token) {
        switch (token[0]) {
            case 'W':
                header.width = ParseDimension(token, "width", kY4mMaxWidth);
                has_width = true;
                break;
            case 'H':
                header.height = ParseDimension(token, "height", kY4mMaxHeight);
                has_height = true;
                break;
            case 'F': {
                unsigned num = 0, den = 0;
                const char* first = token.data() + 1;
                const char* last = token.data() + token.size();
                const auto a = std::from_chars(first, last, num);
                // "F30000:1001" gives 30000 and 1001. In "F25" the first number stops at the end
                // with no colon, so b is made an error by hand.
                const auto b = a.ptr < last && *a.ptr == ':'
                                   ? std::from_chars(a.ptr + 1, last, den)
                                   : std::from_chars_result{a.ptr, std::errc::invalid_argument};
                // Tested before the general form, so that an oversized number gets its own
                // message.
                if (a.ec == std::errc::result_out_of_range ||
                    b.ec == std::errc::result_out_of_range)
                    throw StreamError("the YUV4MPEG2 header's frame rate " + Quoted(token) +
                                      " has a number larger than 4294967295");
                if (a.ec != std::errc() || b.ec != std::errc() || b.ptr != last || num == 0 ||
                    den == 0)
                    throw StreamError("the YUV4MPEG2 header's frame rate " + Quoted(token) +
                                      " is not of the form Fnum:den");
                header.fps_numerator = num;
                header.fps_denominator = den;
                break;
            }
            case 'I':
                // A bare "I" becomes '?', which video_info treats as having no field order.
                header.interlacing = token.size() > 1 ? token[1] : '?';
                break;
            case 'C':
                // Refused here because an empty chroma after the loop means that there was no C
                // parameter.
                if (token.size() == 1)
                    throw StreamError("the YUV4MPEG2 header's chroma format \"C\" is empty");
                chroma = token.substr(1);
                break;
            default:  // A (aspect), X (extensions) and the rest pass through
                break;
        }
    }

    if (!has_width) throw StreamError("the YUV4MPEG2 header has no width (W)");
    if (!has_height) throw StreamError("the YUV4MPEG2 header has no height (H)");
    if (chroma.empty())
        throw StreamError(std::string("the stream is 4:2:0 (its header has no C parameter); "
                                      "kestrova needs 4:2:2: ") +
                          kConvertHint);
    // The match is exact: "C422p10" leaves "422p10" and is refused.
    if (chroma != "422")
        throw StreamError("the stream's chroma format is C" + chroma +
                          "; kestrova needs 8-bit 4:2:2 (C422): " + kConvertHint);
    // The plane conversions work on width / 2 pairs of pixels and would drop the last column of an
    // odd width.
    if (header.width % 2 != 0)
        throw StreamError("the width " + std::to_string(header.width) +
                          " is odd; 4:2:2 needs an even width");
    if (header.frame_bytes() > kY4mMaxFrameBytes)
        throw StreamError("a frame of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) + " is larger than 1 GiB");
    return header;
}

// The source returns as soon as some bytes have come, perhaps fewer than count, and 0 at the end
// of the input. It does not close fd, which must stay open while the source is in use.
ByteSource ReadFrom(int fd, std::string target) {
    return [fd, target = std::move(target)](uint8_t* out, size_t count) -> size_t {
        for (;;) {
            const ssize_t got = read(fd, out, count);
            if (got >= 0) return size_t(got);
            // A signal that interrupts the read is no failure; the read is tried again.
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "cannot read " + target);
        }
    };
}

Y4mReader::Y4mReader(ByteSource source)
    : source_(std::move(source)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kReadBufferBytes)) {
    std::string line;
    if (!ReadLine(line, kMaxLineBytes)) {
        // Checked first, so that empty input or some other kind of file is not reported as a bad
        // header.
        if (line.rfind(kMagic, 0) != 0) throw StreamError("the input is not a YUV4MPEG2 stream");
        if (line.size() > kMaxLineBytes)
            throw StreamError("the YUV4MPEG2 header is longer than 64 KiB");
        throw StreamError("the YUV4MPEG2 header does not end with a newline");
    }
    header_ = ParseY4mHeader(line);
}

PVideoFrame Y4mReader::ReadFrame(std::string& frame_line) {
    // Counts from 0, for the error messages.
    const int number = frames_read_;
    // Only an end exactly between frames is a normal end, returned as a null frame; once a byte of
    // the next frame has come, running out is an error.
    if (begin_ == end_ && !Fill()) return PVideoFrame();  // the end, between frames
    const bool whole_line = ReadLine(frame_line, kMaxLineBytes);
    // Looked at before whole_line, so a stream that stops after "FRA" is said to lack a FRAME
    // line. Parameters after a space are accepted and left in frame_line for the caller.
    if (frame_line.compare(0, kFrameMagic.size(), kFrameMagic) != 0 ||
        (frame_line.size() > kFrameMagic.size() && frame_line[kFrameMagic.size()] != ' '))
        throw StreamError("frame " + std::to_string(number) + " does not start with a FRAME line");
    if (!whole_line)
        throw StreamError(
            frame_line.size() > kMaxLineBytes
                ? "the FRAME line of frame " + std::to_string(number) + " is longer than 64 KiB"
                : "the stream ends inside the FRAME line of frame " + std::to_string(number));

    // Until a whole frame has come, the planes grow with what has arrived:
    // at most twice that, so a header alone commits no memory.
    const size_t frame_bytes = size_t(header_.frame_bytes());
    size_t got = 0;
    for (;;) {
        // A frame of 4147200 bytes grows planes_ to 1048576, then 2097152, then 4147200. On the
        // first pass of the first frame planes_size_ is 0, so nothing is read and the loop goes on
        // to allocate. Later frames find the full size in place and need one pass.
        got += ReadUpTo(planes_.get() + got, planes_size_ - got);
        if (got == frame_bytes || got < planes_size_) break;  // whole, or the stream has ended
        ResizePlanes(got, std::min(frame_bytes, std::max(kReadBufferBytes, 2 * planes_size_)));
    }
    if (got != frame_bytes)
        throw StreamError("the stream ends inside frame " + std::to_string(number) + ": " +
                          std::to_string(got) + " of " + std::to_string(frame_bytes) +
                          " bytes arrived");

    // YUY2 takes two bytes per pixel.
    const int row_bytes = 2 * header_.width;
    PVideoFrame frame =
        AllocateFrame(row_bytes, header_.height, AlignedPitch(row_bytes, kFrameBufferAlignment));
    PlanarToYuy2(planes_.get(), header_.width, header_.height, frame->GetWritePtr(),
                 frame->GetPitch());
    ++frames_read_;
    return frame;
}

// The contents are not kept by themselves: the caller passes as keep the number of bytes already
// read, which must fit both the old and the new size.
void Y4mReader::ResizePlanes(size_t keep, size_t size) {
    std::unique_ptr<uint8_t[]> planes = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (keep > 0) std::memcpy(planes.get(), planes_.get(), keep);
    planes_ = std::move(planes);
    planes_size_ = size;
}

// Callers come here only with the buffer empty, so it restarts at 0 and offers its whole length.
// With no room left the source would be asked for 0 bytes, and its answer would look like the end
// of the stream.
bool Y4mReader::Fill() {
    if (begin_ == end_) begin_ = end_ = 0;
    const size_t got = source_(buffer_.get() + end_, kReadBufferBytes - end_);
    end_ += got;
    return got > 0;
}

// A line up to its newline, which is dropped. False at the end of the stream
// or past max_bytes, with what was read in `line`.
bool Y4mReader::ReadLine(std::string& line, size_t max_bytes) {
    line.clear();
    for (;;) {
        // A line may span several fills; each part is appended before the next fill overwrites the
        // buffer.
        if (begin_ == end_ && !Fill()) return false;
        const uint8_t* start = buffer_.get() + begin_;
        const size_t available = end_ - begin_;
        const void* newline = std::memchr(start, '\n', available);
        const size_t take =
            newline ? size_t(static_cast<const uint8_t*>(newline) - start) : available;
        line.append(reinterpret_cast<const char*>(start), take);
        begin_ += take;
        // The line is left longer than max_bytes, which is how callers tell this case from the end
        // of the stream.
        if (line.size() > max_bytes) return false;
        if (newline) {
            // Steps over the newline, so that the next read starts on the byte after it.
            ++begin_;
            return true;
        }
    }
}

// Returns less than count only when the stream has ended; ReadFrame relies on that to recognise a
// truncated frame.
size_t Y4mReader::ReadUpTo(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (begin_ == end_) {
            // Large reads go straight to the destination.
            if (count - done >= kReadBufferBytes) {
                // Reached only with the buffer empty, so no earlier bytes are overtaken.
                const size_t got = source_(out + done, count - done);
                if (got == 0) break;
                done += got;
                continue;
            }
            if (!Fill()) break;
        }
        const size_t take = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_.get() + begin_, take);
        begin_ += take;
        done += take;
    }
    return done;
}

void Y4mWriter::WriteHeader(const Y4mHeader& header) {
    width_ = header.width;
    height_ = header.height;
    const std::string line = header.line + "\n";
    WriteAll(fd_, line.data(), line.size(), target_);
}

void Y4mWriter::WriteFrame(const std::string& frame_line, const VideoFrame& frame) {
    const std::string line = frame_line + "\n";
    WriteAll(fd_, line.data(), line.size(), target_);
    const size_t frame_bytes = 2 * size_t(width_) * size_t(height_);
    // Allocated for the first frame and reused, which holds as long as the size from WriteHeader
    // stays the same.
    if (!planes_) planes_ = std::make_unique_for_overwrite<uint8_t[]>(frame_bytes);
    Yuy2ToPlanar(frame.GetReadPtr(), frame.GetPitch(), width_, height_, planes_.get());
    WriteAll(fd_, planes_.get(), frame_bytes, target_);
}

// A write may take only part of the data, to a pipe for instance, so the loop goes on from where
// it stopped.
void WriteAll(int fd, const void* data, size_t size, const std::string& target) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written >= 0) {
            bytes += written;
            size -= size_t(written);
        } else if (errno == EPIPE) {
            // A type of its own lets callers tell a reader that has gone from other failures. The
            // error is seen only if SIGPIPE does not end the process first.
            throw BrokenPipe();
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + target);
        }
    }
}

// The planes lie one after another without padding: Y, then U and V at half the width and full
// height. For 4 x 2 pixels Y starts at 0, U at 8 and V at 12, 16 bytes in all.
void PlanarToYuy2(const uint8_t* planes, int width, int height, uint8_t* yuy2, ptrdiff_t pitch) {
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma_width = size_t(width / 2);
    for (int y = 0; y < height; ++y) {
        const uint8_t* yp = planes + size_t(y) * size_t(width);
        const uint8_t* up = planes + luma + size_t(y) * chroma_width;
        // Each chroma plane holds luma / 2 bytes because the width is even, so the same row of V
        // lies that far after U.
        const uint8_t* vp = up + luma / 2;
        uint8_t* out = yuy2 + y * pitch;
        // Two pixels share one U and one V, and are stored as Y0 U Y1 V. Bytes between the row's
        // end and the pitch are not touched.
        for (size_t m = 0; m < chroma_width; ++m) {
            out[4 * m] = yp[2 * m];
            out[4 * m + 1] = up[m];
            out[4 * m + 2] = yp[2 * m + 1];
            out[4 * m + 3] = vp[m];
        }
    }
}

// The exact inverse of PlanarToYuy2, with the same plane layout; planes must have room for 2 *
// width * height bytes.
void Yuy2ToPlanar(const uint8_t* yuy2, ptrdiff_t pitch, int width, int height, uint8_t* planes) {
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma_width = size_t(width / 2);
    for (int y = 0; y < height; ++y) {
        uint8_t* yp = planes + size_t(y) * size_t(width);
        uint8_t* up = planes + luma + size_t(y) * chroma_width;
        uint8_t* vp = up + luma / 2;
        // Rows are stepped by pitch, so padding in the frame never reaches the planes.
        const uint8_t* in = yuy2 + y * pitch;
        for (size_t m = 0; m < chroma_width; ++m) {
            yp[2 * m] = in[4 * m];
            up[m] = in[4 * m + 1];
            yp[2 * m + 1] = in[4 * m + 2];
            vp[m] = in[4 * m + 3];
        }
    }
}

}  // namespace host
