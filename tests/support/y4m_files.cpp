/*
 * Turns test images into a YUV4MPEG2 stream in memory, and reads a stream file back into images.
 * Y4mStream unpacks each image to planar bytes itself, while ReadY4mFile leaves the packing to
 * ReadYuy2Frame.
 */
#include "tests/support/y4m_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "convert/frames.h"
#include "tests/support/y4m_frames.h"
#include "y4m/y4m.h"

namespace testing_support {

std::string Y4mStream(const std::vector<Image>& images, const std::string& header_extra,
                      const std::string& frame_extra) {
    // The first image sets the geometry of the whole stream, so the others must share it; an empty
    // vector makes at(0) throw.
    const int width = images.at(0).width, height = images.at(0).height;
    // The extras are appended as they stand, so each must bring its own leading space.
    std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                         " F25:1 It A1:1 C422" + header_extra + "\n";
    const convert::PlanarFormat format{width, height, convert::Chroma::k422};
    const convert::ConvertKernels kernels = convert::ConvertKernelsFor(kestrova::CpuLevel::kPlain);
    std::vector<uint8_t> planes(format.frame_bytes());
    for (const Image& image : images) {
        convert::UnpackFrame(kernels, format, image.bytes.data(), image.row_bytes(),
                             convert::ContiguousPlanes(planes.data(), format));
        stream += "FRAME" + frame_extra + "\n";
        stream.append(planes.begin(), planes.end());
    }
    return stream;
}

std::vector<Image> ReadY4mFile(const std::filesystem::path& path, int width) {
    const int fd = open(path.c_str(), O_RDONLY);
    y4m::Reader reader(y4m::ReadFrom(fd, path.string()));
    std::vector<Image> images;
    std::string line;
    y4m::FrameBytes planes;
    // The empty handle that ReadYuy2Frame returns at the end of the stream stops the loop.
    while (PVideoFrame frame = ReadYuy2Frame(reader, line, planes))
        images.push_back(ReadFrame(*frame, width));
    close(fd);
    return images;
}

}  // namespace testing_support
