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
                pollfd watched[2] = {{fd, POLLIN, 0}, {cancel, POLLIN, 0}};
                if (poll(watched, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    throw std::system_error(errno, std::generic_category(),
                                            "cannot read " + target);
                }
                if (watched[1].revents) throw ReadCancelled();
            }
            iovec parts[2] = {{out, count}, {spill, spill_count}};
            const ssize_t got = readv(fd, parts, spill_count > 0 ? 2 : 1);
            if (got >= 0) return size_t(got);
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "cannot read " + target);
        }
    };
}

void WriteAll(int fd, const void* data, size_t size, const std::string& target) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written >= 0) {
            bytes += written;
            size -= size_t(written);
        } else if (errno == EPIPE) {
            throw BrokenPipe();
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + target);
        }
    }
}

}  // namespace y4m
