#include "cli/module_path.h"

#include <unistd.h>

#include <climits>
#include <stdexcept>

namespace cli {

std::string FindModule() {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) throw std::runtime_error("cannot find the kestrova executable's folder");
    const std::string path(exe, size_t(length));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string candidates[] = {folder + "kestrova.so", folder + KESTROVA_INSTALLED_MODULE};
    for (const std::string& candidate : candidates)
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    throw std::runtime_error("cannot find the filter module: looked for " + candidates[0] +
                             " and " + candidates[1] + "; name one with --plugin");
}

}  // namespace cli
