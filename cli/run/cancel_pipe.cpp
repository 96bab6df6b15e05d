/*
 * Owns both ends of a close-on-exec pipe for the object's lifetime and signals through it with a
 * single byte.
 */
#include "cli/run/cancel_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cli {

CancelPipe::CancelPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
}

CancelPipe::~CancelPipe() {
    close(fds_[0]);
    close(fds_[1]);
}

void CancelPipe::Cancel() const {
    const char byte = 0;
    // A signal may interrupt the write before the byte is in, hence the retry.
    while (write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace cli
