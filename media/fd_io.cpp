/*
 * Connects a libav output context to write, lseek and fstat on a descriptor. The constructor gives
 * libav this object as its opaque pointer, and the static callbacks turn it back into an FdIo to
 * reach fd_ and note the first errno. The destructor neither flushes nor closes the descriptor, so
 * buffered bytes must be flushed before it runs.
 */
#include "media/fd_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "media/media_error.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace media {

namespace {

constexpr int kBufferBytes = 1 << 16;

}  // namespace

FdIo::FdIo(int fd, std::string described) : fd_(fd), described_(std::move(described)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) throw MediaError("out of memory for writing " + described_);
    // Seeking by 0 moves nothing and fails on a pipe, which then gets no Seek callback.
    const bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    context_ = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, Write,
                                  seekable ? Seek : nullptr);
    if (!context_) {
        av_free(buffer);
        throw MediaError("out of memory for writing " + described_);
    }
    context_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
}

FdIo::~FdIo() {
    // Frees the context's current buffer, since libav may have replaced the one allocated here;
    // avio_context_free leaves it alone.
    if (context_) av_freep(&context_->buffer);
    avio_context_free(&context_);
}

int FdIo::Write(void* opaque, uint8_t* data, int size) {
    auto* io = static_cast<FdIo*>(opaque);
    for (int done = 0; done < size;) {
        const ssize_t wrote = write(io->fd_, data + done, size_t(size - done));
        if (wrote < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a full disk, so the loop cannot spin.
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            if (!io->failed_errno_) io->failed_errno_ = error;
            return AVERROR(error);
        }
        done += int(wrote);
    }
    return size;
}

int64_t FdIo::Seek(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<FdIo*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(io->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is libav's own flag, which lseek would not understand.
    const off_t at = lseek(io->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    if (at < 0) {
        if (!io->failed_errno_) io->failed_errno_ = errno;
        return AVERROR(errno);
    }
    return int64_t(at);
}

}  // namespace media
