/*
 * Indexes a YUV4MPEG2 file once, in the constructor, then serves its frames in any order. The
 * constructor parses the header and walks from FRAME line to FRAME line, filling offsets_ and
 * lines_ in step, so that one frame number indexes both. Read uses that index to fetch a frame's
 * planes. All reading is by pread at explicit offsets, so the descriptor's own position neither
 * matters nor moves.
 */
#include "cli/tune/y4m_frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace cli {

namespace {

constexpr size_t kMaxLineBytes = 64 * 1024;  // as the stream reader takes them
constexpr std::string_view kFrameMagic = "FRAME";

}  // namespace

bool Y4mFrames::LineAt(int64_t offset, size_t max_bytes, std::string& line) const {
    line.clear();
    char chunk[4096];
    while (line.size() <= max_bytes) {
        const ssize_t got = pread(fd_, chunk, sizeof chunk, off_t(offset + int64_t(line.size())));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + described_);
        // `line` keeps what was read before the end; the constructor still looks at it when this
        // returns false.
        if (got == 0) return false;
        const void* newline = std::memchr(chunk, '\n', size_t(got));
        if (newline) {
            line.append(chunk, size_t(static_cast<const char*>(newline) - chunk));
            // The last chunk may carry the line past the limit before its newline turns up.
            return line.size() <= max_bytes;
        }
        line.append(chunk, size_t(got));
    }
    return false;
}

Y4mFrames::Y4mFrames(int fd, const std::string& described) : fd_(fd), described_(described) {
    std::string line;
    const bool whole = LineAt(0, kMaxLineBytes, line);
    // Tested before `whole`, so that a file of another kind without an early newline is reported
    // as not YUV4MPEG2 rather than as an endless header.
    if (line.compare(0, 10, "YUV4MPEG2 ") != 0) throw y4m::NotYuv4mpeg(line.substr(0, 64));
    if (!whole) throw y4m::StreamError("the YUV4MPEG2 header of " + described_ + " does not end");
    header_ = y4m::ParseHeader(line);

    struct stat st {};
    if (fstat(fd_, &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + described_);
    const int64_t size = st.st_size;
    const int64_t frame_bytes = header_.frame_bytes();
    // Lines are cut at '\n' alone, so a header ending in CRLF keeps its '\r', and a bare "FRAME\r"
    // is then accepted too.
    const bool crlf = header_.line.back() == '\r';
    int64_t at = int64_t(line.size()) + 1;
    while (at < size) {
        if (!LineAt(at, kMaxLineBytes, line)) break;  // a frame cut in its FRAME line
        const bool framed =
            line.compare(0, kFrameMagic.size(), kFrameMagic) == 0 &&
            (line.size() == kFrameMagic.size() || line[kFrameMagic.size()] == ' ' ||
             (crlf && line.size() == kFrameMagic.size() + 1 && line.back() == '\r'));
        if (!framed)
            throw y4m::StreamError("frame " + std::to_string(offsets_.size()) + " of " +
                                   described_ + " does not start with a FRAME line");
        const int64_t planes = at + int64_t(line.size()) + 1;
        // A last frame that ends exactly at the end of the file is whole and is kept.
        if (planes + frame_bytes > size) break;  // a frame cut in its planes
        offsets_.push_back(planes);
        lines_.push_back(line);
        at = planes + frame_bytes;
    }
    if (offsets_.empty()) throw y4m::StreamError(described_ + " holds no whole frame");
}

double Y4mFrames::Seconds(int64_t n) const {
    if (header_.fps_numerator == 0 || header_.fps_denominator == 0) return 0.0;
    // At 30000/1001 frames a second, frame 30 is at 30 * 1001 / 30000 = 1.001 seconds.
    return double(n) * header_.fps_denominator / header_.fps_numerator;
}

// `n` is not checked here: it must be from 0 to frame_count() - 1.
void Y4mFrames::Read(int64_t n, FrameJob& job) {
    const size_t frame_bytes = size_t(header_.frame_bytes());
    if (job.planes.capacity() < frame_bytes) job.planes.Grow(0, frame_bytes);
    size_t got = 0;
    while (got < frame_bytes) {
        // pread may return fewer bytes than asked for, so each turn goes on from `got`.
        const ssize_t read = pread(fd_, job.planes.data() + got, frame_bytes - got,
                                   off_t(offsets_[size_t(n)] + int64_t(got)));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + described_);
        // The constructor indexed only frames that fitted the size it saw, so an end of file here
        // means the file has shrunk since.
        if (read == 0) throw y4m::StreamError(described_ + " has become shorter while it is read");
        got += size_t(read);
    }
    job.frame_line = lines_[size_t(n)];
    job.number = int(n);
}

}  // namespace cli
