// Where the command finds its modules: the filter, and the media files'.
#pragma once

#include <string>

namespace cli {

// kestrova.so beside the executable, else where make install put it relative
// to the executable. Throws std::runtime_error naming the places looked at.
std::string FindModule();

// kestrova_media.so, found the same way. Throws std::runtime_error naming
// the places looked at.
std::string FindMediaModule();

}  // namespace cli
