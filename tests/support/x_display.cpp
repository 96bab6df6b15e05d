/*
 * Opens the display named by DISPLAY, since the name passed is null.
 */
#include "tests/support/x_display.h"

#include <X11/Xlib.h>

namespace testing_support {

void* OpenXDisplay() {
    return XOpenDisplay(nullptr);
}

}  // namespace testing_support
