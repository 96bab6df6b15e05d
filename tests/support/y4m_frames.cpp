/*
 * Converts between a stream's planar bytes and packed YUY2 frames. Both directions work out the
 * planar format from the stream header and the frame's own FRAME line, then hand it to the convert
 * kernels. Reading goes through the caller's buffer, while writing fills a new one for each frame.
 */
#include "tests/support/y4m_frames.h"

#include <stdexcept>
#include <vector>

#include "convert/frames.h"
#include "core/yuy2.h"
#include "host/frame_buffer.h"

namespace testing_support {

PVideoFrame ReadYuy2Frame(y4m::Reader& reader, std::string& frame_line, y4m::FrameBytes& planes) {
    if (!reader.ReadFrameBytes(frame_line, planes)) return PVideoFrame();
    const y4m::Header& header = reader.header();
    const int row_bytes = int(kestrova::Yuy2RowBytes(header.width));
    PVideoFrame frame = host::AllocateFrame(
        row_bytes, header.height, host::AlignedPitch(row_bytes, host::kFrameBufferAlignment));
    // Worked out only after the read, which supplies the FRAME line that the format depends on.
    const convert::PlanarFormat format = y4m::FrameFormat(header, frame_line);
    convert::PackFrame(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel), format,
                       convert::ContiguousPlanes(planes.data(), format), frame->GetWritePtr(),
                       frame->GetPitch());
    return frame;
}

void WriteYuy2Frame(y4m::Writer& writer, const y4m::Header& header, const std::string& frame_line,
                    const VideoFrame& frame) {
    // Checked before any conversion or output, so a refused frame leaves nothing half written in
    // the stream.
    if (header.chroma != convert::Chroma::k422)
        throw std::logic_error("a 4:2:0 stream is written from its planar bytes");
    const convert::PlanarFormat format = y4m::FrameFormat(header, frame_line);
    // The way back writes every sample, whatever the planes held.
    std::vector<uint8_t> planes(format.frame_bytes());
    convert::UnpackFrame(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel), format,
                         frame.GetReadPtr(), frame.GetPitch(),
                         convert::ContiguousPlanes(planes.data(), format));
    writer.WriteFrameBytes(frame_line, planes.data());
}

}  // namespace testing_support
