// Whole YUY2 frames to and from YUV4MPEG2 streams, for the tests and the
// fuzzer, which compare frames; the command itself moves planar bytes.
#pragma once

#include <string>

#include "plugin_api/plugin_api.h"
#include "y4m/y4m.h"

namespace testing_support {

// The next frame of the stream as a new host YUY2 frame, its 4:2:0 chroma
// widened as its FRAME line says; its planar bytes pass through `planes`.
// An empty handle at the end of the stream.
PVideoFrame ReadYuy2Frame(y4m::Reader& reader, std::string& frame_line, y4m::FrameBytes& planes);

// Writes a YUY2 frame of the header's geometry as a frame of a 4:2:2 stream.
// Throws std::logic_error for a 4:2:0 stream, which is written from its
// planar bytes alone.
void WriteYuy2Frame(y4m::Writer& writer, const y4m::Header& header, const std::string& frame_line,
                    const VideoFrame& frame);

}  // namespace testing_support
