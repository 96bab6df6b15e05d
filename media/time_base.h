// libav's time base of microseconds, which its AV_TIME_BASE_Q writes as a C
// compound literal, one C++ does not have.
#pragma once

extern "C" {
#include <libavutil/avutil.h>
}

namespace media {

inline constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

}  // namespace media
