/*
 * Finds the media module from the running executable's own folder, so the current directory plays
 * no part.
 */
#include "cli/module_path.h"

#include <unistd.h>

#include <climits>
#include <stdexcept>

namespace cli {

namespace {

struct Places {
    std::string beside;     // the executable
    std::string installed;  // where make install puts the modules, seen from the executable
};

Places PlacesOf(const std::string& file) {
    char exe[PATH_MAX];
    // readlink does not terminate what it writes, so the string is built from the length.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) throw std::runtime_error("cannot find the kestrova executable's folder");
    const std::string path(exe, size_t(length));
    // The slash is kept: /usr/bin/kestrova gives /usr/bin/, to which the file name is appended.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    return {folder + file, folder + KESTROVA_INSTALLED_MODULES + "/" + file};
}

bool Readable(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string FindMediaModule() {
    const Places places = PlacesOf("kestrova_media.so");
    // The order matters: a readable module beside the executable wins over the installed one.
    for (const std::string& candidate : {places.beside, places.installed})
        if (Readable(candidate)) return candidate;
    throw std::runtime_error(
        "cannot find the media module, which reads and writes media files: "
        "looked for " +
        places.beside + " and " + places.installed);
}

}  // namespace cli
