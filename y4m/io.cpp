/*
 * Reads from and writes to file descriptors, retrying calls that a signal interrupts and throwing
 * on other failures. A source from ReadFrom makes one successful read per call and may return less
 * than asked, or 0 at the end of the input. WriteAll instead loops until every byte is out.
 */
#include "y4m/io.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace y4m {

ByteSource ReadFrom(int fd, std::string target, int cancel) {
    return [fd, target = std::move(target), cancel](uint8_t* out, size_t count, uint8_t* spill,
                                                    size_t spill_count) -> size_t {
        for (;;) {
            if (cancel >= 0) {
                // Without a timeout, this sleeps until there is input or a cancellation.
                pollfd watched[2] = {{fd, POLLIN, 0}, {cancel, POLLIN, 0}};
                if (poll(watched, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    throw std::system_error(errno, std::generic_category(),
                                            "cannot read " + target);
                }
                // Cancellation wins even when input is ready too. The state of fd needs no test,
                // as readv reports its end or error.
                if (watched[1].revents) throw ReadCancelled();
            }
            // The spill fills only after out is full: with a count of 100, a return of 130 means
            // 30 bytes in the spill.
            iovec parts[2] = {{out, count}, {spill, spill_count}};
            const ssize_t got = readv(fd, parts, spill_count > 0 ? 2 : 1);
            if (got >= 0) return size_t(got);
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "cannot read " + target);
        }
    };
}

// The caller's iovec entries are changed as the write advances, so they can't be reused
// afterwards.
void WriteAll(int fd, std::span<iovec> parts, const std::string& target) {
    while (!parts.empty() && parts.front().iov_len == 0)
        parts = parts.subspan(1);
    while (!parts.empty()) {
        const ssize_t written = writev(fd, parts.data(), int(parts.size()));
        if (written < 0) {
            if (errno == EINTR) continue;
            // Seen only where SIGPIPE is ignored or blocked; by default the signal ends the
            // process first.
            if (errno == EPIPE) throw BrokenPipe();
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd writable{fd, POLLOUT, 0};
                // A non-blocking descriptor that is full is waited for here, not spun on.
                if (poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot write " + target);
        }
        // Past the parts written whole (and any empty ones), into the part
        // written in part.
        size_t left = size_t(written);
        // With parts of 10, 0 and 20 bytes and 15 written, the first two are dropped and the third
        // resumes 5 bytes in, with 15 left.
        while (!parts.empty() && left >= parts.front().iov_len) {
            left -= parts.front().iov_len;
            parts = parts.subspan(1);
        }
        if (left > 0) {
            parts.front().iov_base = static_cast<uint8_t*>(parts.front().iov_base) + left;
            parts.front().iov_len -= left;
        }
    }
}

void WriteAll(int fd, const void* data, size_t size, const std::string& target) {
    iovec part{const_cast<void*>(data), size};
    WriteAll(fd, std::span(&part, 1), target);
}

}  // namespace y4m
