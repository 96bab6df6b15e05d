// The standard descriptors the command starts with, and the outputs named
// by a descriptor ("-", /dev/stdout, /dev/fd/N).
#pragma once

#include "cli/options.h"

namespace cli {

// A closed standard descriptor would be taken by the next file opened, and
// whatever is meant for it would be written into that file: /dev/null takes
// its place first, and the descriptor is remembered as closed. Runs before
// anything else opens a file; false when /dev/null cannot be opened (errno
// says why).
bool OpenStandardDescriptors();

// An output named by its descriptor must be one the command was started
// with: one it opens itself may take that number later, and a standard one
// that was closed would swallow what is written. Throws naming the output
// ("cannot write standard output: it was closed when kestrova started").
// Runs before the command opens anything of its own.
void CheckDescriptorNames(const Options& options);

}  // namespace cli
