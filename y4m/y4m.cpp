#include "y4m/y4m.h"

#include <sys/uio.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

namespace y4m {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";
constexpr std::string_view kFrameMagic = "FRAME";
constexpr size_t kMaxLineBytes = 64 * 1024;
// Lines are read through this buffer; frame bytes only pass through it when
// a read of the frame before ran on into them (at most kSpillBytes).
constexpr size_t kReadBufferBytes = 64 * 1024;
constexpr size_t kSpillBytes = 4096;
// The first frame's storage starts at this and at most doubles with what
// has arrived.
constexpr size_t kFirstGrowth = 1 << 20;

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

int ParseDimension(std::string_view token, const char* what, int max) {
    int value = 0;
    const std::string_view digits = token.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error == std::errc::invalid_argument ||
        end != digits.data() + digits.size())
        throw StreamError(std::string("the YUV4MPEG2 header's ") + what + " " + Quoted(token) +
                          " is not a number");
    if (error == std::errc::result_out_of_range || value > max)
        throw StreamError(std::string("the ") + what + " " + std::string(digits) +
                          " is larger than " + std::to_string(max));
    if (value <= 0)
        throw StreamError(std::string("the ") + what + " " + std::to_string(value) +
                          " is not positive");
    return value;
}

// A chroma format the filter does not read, as ffmpeg names it in C tags
// (444, 444alpha, 422p10, 420p12, mono, mono16, ...): what it is, and the
// 8-bit format that holds it without moving a chroma row out of its field.
// 4:2:0 of more bits keeps its chroma rows and loses only bits; anything
// else becomes 4:2:2, subsampled along the rows alone.
struct Conversion {
    std::string what;  // "10-bit 4:4:4"; empty when the tag is not known
    std::string pix_fmt;
    bool deep = false;  // of more than 8 bits
};

Conversion ConversionFor(std::string_view tag) {
    struct Family {
        std::string_view tag, name;
        const char* pix_fmt;
    };
    // 4:4:4 and grey keep their depth in the format they are converted to.
    constexpr Family kFamilies[] = {{"444", "4:4:4", "yuv422p"}, {"mono", "grey", "yuv420p"}};
    for (const Family& family : kFamilies) {
        if (!tag.starts_with(family.tag)) continue;
        const std::string name(family.name);
        const std::string_view rest = tag.substr(family.tag.size());
        // ffmpeg's tags give more bits as p10 (420p10) or, for grey, 10 (mono10).
        const std::string_view bits = rest.substr(rest.starts_with('p') ? 1 : 0);
        const bool more_bits = !bits.empty() && bits.size() <= 2 &&
                               bits.find_first_not_of("0123456789") == std::string_view::npos;
        const std::string what = rest.empty()      ? "8-bit " + name
                                 : rest == "alpha" ? "8-bit " + name + " with alpha"
                                 : more_bits       ? std::string(bits) + "-bit " + name
                                                   : "";
        const int depth = more_bits ? std::stoi(std::string(bits)) : 8;
        const bool deep = depth > 8 && depth <= 16;
        return {what, std::string(family.pix_fmt) + (deep ? std::to_string(depth) : ""), deep};
    }
    return {"", "yuv422p"};
}

// The depth of ffmpeg's tag for `family` at 9 to 16 bits ("422p10": 10),
// else 0.
int DeepFormat(std::string_view tag, std::string_view family) {
    if (!tag.starts_with(family) || tag.substr(family.size(), 1) != "p") return 0;
    const std::string_view digits = tag.substr(family.size() + 1);
    int depth = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), depth);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return depth >= 9 && depth <= 16 ? depth : 0;
}

std::string ChromaRefused(std::string_view tag) {
    const Conversion to = ConversionFor(tag);
    return "the stream's chroma format is C" + std::string(tag) +
           (to.what.empty() ? "" : " (" + to.what + ")") +
           "; kestrova reads 4:2:0 and 4:2:2 of 8 to 16 bits and 8-bit 4:1:1: have ffmpeg "
           "convert it with -pix_fmt " +
           to.pix_fmt +
           // ffmpeg writes YUV4MPEG2 of more than 8 bits only when told to.
           (to.deep ? " -strict -1" : "") +
           " before -f yuv4mpegpipe, which keeps each chroma row in its field; or, where "
           "kestrova reads media files, give it the source file and --pix-fmt " +
           to.pix_fmt;
}

// Cropping or padding a column changes no row, so either keeps the fields.
std::string OddWidthRefused(int width, convert::Chroma chroma) {
    return "the width " + std::to_string(width) + " is odd; " + convert::ChromaName(chroma) +
           " needs an even width: have ffmpeg " + (width > 1 ? "crop or pad" : "pad") +
           " it, which keeps the fields apart: " +
           (width > 1
                ? "-vf crop=" + std::to_string(width - 1) + ":ih:0:0 (the last column dropped) or "
                : "") +
           "-vf pad=" + std::to_string(width + 1) + ":ih (a black column added)";
}

}  // namespace

Header ParseHeader(const std::string& line) {
    if (line.compare(0, kMagic.size(), kMagic) != 0 ||
        (line.size() > kMagic.size() && line[kMagic.size()] != ' '))
        throw NotYuv4mpeg(line.substr(0, 64));
    Header header;
    header.line = line;
    bool has_width = false, has_height = false;
    std::string chroma;

    std::istringstream tokens(line.substr(kMagic.size()));
    std::string token;
    while (tokens >> token) {
        switch (token[0]) {
            case 'W':
                header.width = ParseDimension(token, "width", kMaxWidth);
                has_width = true;
                break;
            case 'H':
                header.height = ParseDimension(token, "height", kMaxHeight);
                has_height = true;
                break;
            case 'F': {
                unsigned num = 0, den = 0;
                const char* first = token.data() + 1;
                const char* last = token.data() + token.size();
                const auto a = std::from_chars(first, last, num);
                const auto b = a.ptr < last && *a.ptr == ':'
                                   ? std::from_chars(a.ptr + 1, last, den)
                                   : std::from_chars_result{a.ptr, std::errc::invalid_argument};
                if (a.ec == std::errc::result_out_of_range ||
                    b.ec == std::errc::result_out_of_range)
                    throw StreamError("the YUV4MPEG2 header's frame rate " + Quoted(token) +
                                      " has a number larger than 4294967295");
                // F0:0 says the rate is not known; any other zero is no rate.
                if (a.ec != std::errc() || b.ec != std::errc() || b.ptr != last ||
                    (num == 0) != (den == 0))
                    throw StreamError("the YUV4MPEG2 header's frame rate " + Quoted(token) +
                                      " is not of the form Fnum:den");
                header.fps_numerator = num;
                header.fps_denominator = den;
                break;
            }
            case 'I':
                header.interlacing = token.size() > 1 ? token[1] : '?';
                break;
            case 'C':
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
    // 4:2:0 is the format's default; its variants differ only in where the
    // chroma samples sit, which the widening keeps as it is.
    if (chroma == "422") {
        header.chroma = convert::Chroma::k422;
    } else if (const int depth = DeepFormat(chroma, "422"); depth != 0) {
        header.chroma = convert::Chroma::k422;
        header.depth = depth;
    } else if (const int depth420 = DeepFormat(chroma, "420"); depth420 != 0) {
        header.chroma = convert::Chroma::k420PerField;
        header.depth = depth420;
    } else if (chroma == "411") {
        header.chroma = convert::Chroma::k411;
    } else if (chroma.empty() || chroma == "420" || chroma == "420jpeg" || chroma == "420mpeg2" ||
               chroma == "420paldv") {
        header.chroma = convert::Chroma::k420PerField;
    } else {
        throw StreamError(ChromaRefused(chroma));
    }
    if (header.width % 2 != 0) throw StreamError(OddWidthRefused(header.width, header.chroma));
    if (header.frame_bytes() > kMaxFrameBytes)
        throw StreamError("a frame of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) + " is larger than 1 GiB");
    return header;
}

bool ChromaByField(const Header& header, const std::string& frame_line) {
    if (header.interlacing == 'p') return false;
    if (header.interlacing != 'm') return true;
    // "FRAME ... Ixyz ...": x presentation, y sampling, z chroma.
    std::istringstream tokens(frame_line.substr(kFrameMagic.size()));
    for (std::string token; tokens >> token;) {
        if (token[0] != 'I') continue;
        for (const size_t at : {size_t(3), size_t(2)})
            if (token.size() > at && (token[at] == 'p' || token[at] == 'i'))
                return token[at] == 'i';
    }
    return true;
}

convert::PlanarFormat FrameFormat(const Header& header, const std::string& frame_line) {
    const convert::ChromaRows rows = ChromaByField(header, frame_line)
                                         ? convert::ChromaRows::kPerField
                                         : convert::ChromaRows::kPerFrame;
    return {header.width, header.height, convert::Sited(header.chroma, rows), header.depth};
}

void FrameBytes::Grow(size_t keep, size_t capacity) {
    std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (keep > 0) std::memcpy(bytes.get(), bytes_.get(), keep);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

Reader::Reader(ByteSource source)
    : source_(std::move(source)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kReadBufferBytes)) {
    // The first bytes, as they came, tell what a stream of another kind is;
    // a reader does not wait for more of them than for the header's newline.
    while (end_ < 64 && !std::memchr(buffer_.get(), '\n', end_) && Fill()) {
    }
    const std::string start(reinterpret_cast<const char*>(buffer_.get()),
                            std::min<size_t>(end_, 64));
    std::string line;
    const bool whole = ReadLine(line, kMaxLineBytes);
    if (line.compare(0, kMagic.size(), kMagic) != 0 ||
        (line.size() > kMagic.size() && line[kMagic.size()] != ' '))
        throw NotYuv4mpeg(start);
    if (!whole) {
        if (line.size() > kMaxLineBytes)
            throw StreamError("the YUV4MPEG2 header is longer than 64 KiB");
        throw StreamError("the YUV4MPEG2 header does not end with a newline");
    }
    header_ = ParseHeader(line);
}

bool Reader::ReadFrameBytes(std::string& frame_line, FrameBytes& planes) {
    const int number = frames_read_;
    if (begin_ == end_ && !Fill()) return false;  // the end, between frames
    const bool whole_line = ReadLine(frame_line, kMaxLineBytes);
    const size_t frame_bytes = size_t(header_.frame_bytes());
    // A stream cut in the first bytes of a FRAME line ends inside that frame.
    if (!whole_line && frame_line.size() < kFrameMagic.size() &&
        kFrameMagic.starts_with(frame_line))
        throw StreamError("the stream ends inside frame " + std::to_string(number) + ": 0 of " +
                          std::to_string(frame_bytes) + " bytes arrived");
    // After the magic, a space and the parameters; or, where the header's
    // line ends in CR (a stream written with CRLF line ends), a CR alone.
    const bool crlf = !header_.line.empty() && header_.line.back() == '\r';
    if (frame_line.compare(0, kFrameMagic.size(), kFrameMagic) != 0 ||
        (frame_line.size() > kFrameMagic.size() && frame_line[kFrameMagic.size()] != ' ' &&
         !(crlf && frame_line.size() == kFrameMagic.size() + 1 && frame_line.back() == '\r')))
        throw StreamError("frame " + std::to_string(number) + " does not start with a FRAME line");
    if (!whole_line)
        throw StreamError(
            frame_line.size() > kMaxLineBytes
                ? "the FRAME line of frame " + std::to_string(number) + " is longer than 64 KiB"
                : "the stream ends inside the FRAME line of frame " + std::to_string(number));

    // Until a whole frame has come, the storage grows with what has arrived:
    // at most twice that, so a header alone commits no memory. After that the
    // stream has shown it holds frames, and new storage is a frame at once,
    // never built up (and copied) piece by piece.
    if (frames_read_ > 0 && planes.capacity() < frame_bytes) planes.Grow(0, frame_bytes);
    size_t got = 0;
    for (;;) {
        const size_t room = std::min(planes.capacity(), frame_bytes);
        got += ReadUpTo(planes.data() + got, room - got);
        if (got == frame_bytes || got < room) break;  // whole, or the stream has ended
        planes.Grow(got, std::min(frame_bytes, std::max(kFirstGrowth, 2 * planes.capacity())));
    }
    if (got != frame_bytes)
        throw StreamError("the stream ends inside frame " + std::to_string(number) + ": " +
                          std::to_string(got) + " of " + std::to_string(frame_bytes) +
                          " bytes arrived");
    ++frames_read_;
    return true;
}

bool Reader::Fill() {
    if (begin_ == end_) begin_ = end_ = 0;
    const size_t got = source_(buffer_.get() + end_, kReadBufferBytes - end_, nullptr, 0);
    end_ += got;
    return got > 0;
}

// A line up to its newline, which is dropped. False at the end of the stream
// or past max_bytes, with what was read in `line`.
bool Reader::ReadLine(std::string& line, size_t max_bytes) {
    line.clear();
    for (;;) {
        if (begin_ == end_ && !Fill()) return false;
        const uint8_t* start = buffer_.get() + begin_;
        const size_t available = end_ - begin_;
        const void* newline = std::memchr(start, '\n', available);
        const size_t take =
            newline ? size_t(static_cast<const uint8_t*>(newline) - start) : available;
        line.append(reinterpret_cast<const char*>(start), take);
        begin_ += take;
        if (line.size() > max_bytes) return false;
        if (newline) {
            ++begin_;
            return true;
        }
    }
}

// What the buffer holds first; then straight from the source, the read of
// the last part running on into the emptied buffer (at most kSpillBytes),
// which then holds the next FRAME line and not much more.
size_t Reader::ReadUpTo(uint8_t* out, size_t count) {
    const size_t buffered = std::min(count, end_ - begin_);
    if (buffered > 0) std::memcpy(out, buffer_.get() + begin_, buffered);
    begin_ += buffered;
    size_t done = buffered;
    while (done < count) {
        begin_ = end_ = 0;
        const size_t got = source_(out + done, count - done, buffer_.get(), kSpillBytes);
        if (got == 0) break;
        if (got <= count - done) {
            done += got;
        } else {
            end_ = got - (count - done);
            done = count;
        }
    }
    return done;
}

Writer::Writer(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}

void Writer::WriteHeader(const Header& header) {
    header_ = header;
    const std::string line = header.line + "\n";
    WriteAll(fd_, line.data(), line.size(), target_);
}

void Writer::WriteFrameBytes(const std::string& frame_line, const uint8_t* planes) {
    std::string line = frame_line;
    line += '\n';
    iovec parts[2] = {{line.data(), line.size()},
                      {const_cast<uint8_t*>(planes), size_t(header_.frame_bytes())}};
    WriteAll(fd_, parts, target_);
}

}  // namespace y4m
