// Where the command finds its media module.
#pragma once

#include <string>

namespace cli {

// kestrova_media.so beside the executable, else where make install put it
// relative to the executable. Throws std::runtime_error naming the places
// looked at.
std::string FindMediaModule();

}  // namespace cli
