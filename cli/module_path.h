// Where the command finds the filter module.
#pragma once

#include <string>

namespace cli {

// kestrova.so beside the executable, else where make install put it relative
// to the executable. Throws std::runtime_error naming the places looked at.
std::string FindModule();

}  // namespace cli
