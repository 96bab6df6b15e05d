/*
 * Turns a path into a readable descriptor once, in the constructor, and refuses a directory there,
 * since open() with O_RDONLY succeeds on one.
 */
#include "cli/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/input_error.h"

namespace cli {

Input::Input(const std::string& path)
    : described_(path == "-" ? "standard input" : "\"" + path + "\""), fd_(STDIN_FILENO) {
    struct stat st {};
    if (path == "-") {
        // A shell opens a directory for `< dir` without complaint.
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode))
            throw InputError("standard input is a directory");
        return;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw InputError("cannot open \"" + path + "\": " + std::strerror(errno));
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        // The destructor does not run when the constructor throws, so this path closes the
        // descriptor itself.
        close(fd_);
        throw InputError("INPUT \"" + path + "\" is a directory");
    }
    owned_ = true;
}

Input::~Input() {
    if (owned_) close(fd_);
}

}  // namespace cli
