// What check mode paints, for the front ends that show or read it: the
// engine's output constants (output/check_mode.h), which front ends reach
// through core/ alone.
#pragma once

#include "output/check_mode.h"
