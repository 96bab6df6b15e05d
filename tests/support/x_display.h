// The X display of the environment, opened without Xlib's macros in the
// including file (Xlib defines None, Bool and Status).
#pragma once

namespace testing_support {

// The connection to $DISPLAY, as a Display*, or null where there is none.
void* OpenXDisplay();

}  // namespace testing_support
