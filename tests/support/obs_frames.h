// OBS frames for the tests of the OBS filter, made by libobs's own
// functions, holding the samples of planar test frames; and the YUV4MPEG2
// streams that carry the same samples to the command and back.
#pragma once

#include <obs.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/frames.h"
#include "tests/support/planar_frames.h"

namespace testing_support {

struct ObsFrameDestroy {
    void operator()(obs_source_frame* frame) const { obs_source_frame_destroy(frame); }
};
using ObsFrame = std::unique_ptr<obs_source_frame, ObsFrameDestroy>;

// A format the filter takes, and the planar frames of its samples.
struct ObsFormat {
    video_format format;
    convert::Chroma chroma;  // 4:2:0 rows by field, as the filter takes them
    int depth;
};
const std::vector<ObsFormat>& ObsFormats();

convert::PlanarFormat PlanarFormatOf(const ObsFormat& format, int width, int height);

// A woven planar frame (WovenPlanar) with the samples of 9 bits and more
// kept to their depth, as OBS's formats hold them.
PlanarImage WovenObsSamples(const convert::PlanarFormat& format, std::mt19937& random, int number);

// A frame of `format` made by obs_source_frame_create, holding `samples`;
// the bytes between rows hold kPadding, and P010's low six bits of each word
// are random.
ObsFrame MakeObsFrame(video_format format, const PlanarImage& samples, std::mt19937& random);
// Writes `samples` into the frame's planes, P010's over the low bits there.
void PutSamples(obs_source_frame& frame, const PlanarImage& samples);
// Every byte of every plane of the frame, rows linesize apart.
std::vector<uint8_t> FrameBytes(const obs_source_frame& frame);

// A YUV4MPEG2 stream of the frames (4:2:0 and 4:2:2 at their depth, top
// field first), and the frames of such a stream the command wrote.
std::string Y4mStream(const std::vector<PlanarImage>& frames);
std::vector<PlanarImage> ReadY4mFrames(const std::string& stream,
                                       const convert::PlanarFormat& format);

}  // namespace testing_support
