// kestrova tune INPUT: the tuning page, served on 127.0.0.1 until Ctrl-C or
// the page's Stop button. Built where cpp-httplib and the preview's libpng
// are; elsewhere the command refuses it, saying so (no_tune.cpp).
#pragma once

#include "cli/options.h"

namespace cli {

bool TuneBuilt();
inline constexpr const char* kNoTuneMessage =
    "tune is not available: this kestrova was built without cpp-httplib (libcpp-httplib-dev) "
    "or without the preview's libpng";

// Serves the page for options.input; returns the exit status once stopped.
// Throws UsageError and InputError for what the user can change, and what
// reading INPUT throws.
int RunTune(const Options& options);

}  // namespace cli
