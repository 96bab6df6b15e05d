// The tests' main: every host frame they make is guarded and poisoned.
#include <gtest/gtest.h>

#include "host/frame_buffer.h"

int main(int argc, char** argv) {
    host::SetGuardedFrames(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
