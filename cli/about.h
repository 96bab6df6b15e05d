// What the command says of itself, and of the names its options take.
#pragma once

#include <string>

#include "cli/options.h"

namespace cli {

// --version: the version, the CPU level the filter's kernels run at, and the
// FFmpeg libraries the media module runs with, or why there are none.
std::string VersionText();

// --codec help, --pix-fmt help: a line for each name, with what it is.
// Throws as the media route does where there is no media module.
std::string ListingText(Listing listing);

}  // namespace cli
