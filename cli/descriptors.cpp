/*
 * Keeps outputs named by a descriptor from landing in the wrong file. One function fills closed
 * standard descriptors with /dev/null and records them; the other, run afterwards, uses that
 * record to reject names whose descriptor was not open at the start.
 */
#include "cli/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/output/output_file.h"

namespace cli {

namespace {

// Standard descriptors that were closed when the command started; they hold
// /dev/null now.
bool g_closed_at_start[3] = {};

}  // namespace

bool OpenStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Only EBADF means closed. Going upwards keeps lower numbers taken: with 0 and 1 closed,
        // the first open returns 0 and the next 1.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
        g_closed_at_start[fd] = true;
    }
    return true;
}

void CheckDescriptorNames(const Options& options) {
    std::vector<std::string> names{options.output, options.stats, options.preview, options.sample};
    if (options.help || options.version) names = {"-"};
    for (const std::string& name : names) {
        const int fd = DescriptorOfName(name);
        if (fd < 0) continue;
        const std::string described = DescribedOutput(name);
        // This test must come first, because /dev/null now makes fcntl succeed on these
        // descriptors.
        if (fd <= STDERR_FILENO && g_closed_at_start[fd])
            throw std::runtime_error("cannot write " + described +
                                     ": it was closed when kestrova started");
        if (fcntl(fd, F_GETFD) == -1)
            throw std::system_error(errno, std::generic_category(), "cannot write " + described);
    }
}

}  // namespace cli
