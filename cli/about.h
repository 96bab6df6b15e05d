// What the command says of itself, and of the names its options take.
#pragma once

#include <string>

#include "cli/option_table.h"

namespace cli {

// The CPU level the filter's kernels run at on this CPU: "avx2".
std::string KernelLevel();

// --version: the version, KernelLevel(), and the FFmpeg libraries the media
// module runs with, or why there are none.
std::string VersionText();

// "--name help" for `entry`, whose choices or media_names say what it takes
// (--codec help, --field-order help): a line for each name, with what it
// is. Throws as the media route does where there is no media module.
std::string ListingText(const OptionSpec& entry);

}  // namespace cli
