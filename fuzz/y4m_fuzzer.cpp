// The YUV4MPEG2 reader and writer on any bytes, read a few bytes at a time.
// Only the reader's own error may escape; a stream it reads to the end is
// written back byte for byte.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "host/frame_buffer.h"
#include "tests/support/y4m_frames.h"
#include "y4m/y4m.h"

namespace {

// What the writer wrote, kept in memory; reused from one input to the next.
class Written {
  public:
    Written() : fd_(memfd_create("y4m", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
    }
    int fd() const { return fd_; }
    void Clear() const {
        if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    }
    std::string Bytes() const {
        std::string bytes(size_t(lseek(fd_, 0, SEEK_CUR)), '\0');
        if (pread(fd_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::abort();
        return bytes;
    }

  private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::SetGuardedFrames(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Written written;
    written.Clear();
    const std::string_view stream(reinterpret_cast<const char*>(data), size);

    // Reads return pieces of 1 to 16 bytes, now and then all that is asked
    // for; the pieces follow from the input's length, so that the seeds stay
    // plain streams.
    std::minstd_rand random(uint32_t(size) + 1);
    size_t at = 0;
    const auto source = [&](uint8_t* out, size_t count, uint8_t*, size_t) -> size_t {
        const size_t piece = random() % 4 == 0 ? count : 1 + random() % 16;
        const size_t taken = std::min({piece, count, size - at});
        std::memcpy(out, data + at, taken);
        at += taken;
        return taken;
    };

    try {
        y4m::Reader reader(source);
        y4m::Writer writer(written.fd(), "memory");
        PVideoFrame frame;
        writer.WriteHeader(reader.header());
        // As the command reads and writes: the planar bytes, and for 8-bit
        // 4:2:2 the packed frames they make as well.
        std::string line;
        y4m::FrameBytes planes;
        const bool packed =
            reader.header().chroma == convert::Chroma::k422 && reader.header().depth == 8;
        while (packed ? bool(frame = testing_support::ReadYuy2Frame(reader, line, planes))
                      : reader.ReadFrameBytes(line, planes)) {
            if (packed)
                testing_support::WriteYuy2Frame(writer, reader.header(), line, *frame);
            else
                writer.WriteFrameBytes(line, planes.data());
        }
        if (written.Bytes() != stream) {
            std::fprintf(stderr, "a stream read to its end was not written back as it was\n");
            std::abort();
        }
    } catch (const y4m::StreamError&) {
        // Refused with a message: what bad input should get.
    }
    return 0;
}
