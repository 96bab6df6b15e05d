// Which clips the VapourSynth filter takes, and how the chroma of each frame
// reaches the filter: constant-format, constant-size 8-bit YUV, its chroma
// widened to 4:2:2 as the kestrova command widens it.
#pragma once

#include <VapourSynth4.h>

#include <string>

#include "vapoursynth/frame_worker.h"

namespace kestrova_vs {

enum class Subsampling {
    k422,  // 4:2:2: chroma as it is
    k420,  // 4:2:0: chroma rows repeated, by field or by frame, frame by frame
    k411,  // 4:1:1: each chroma sample repeated for two macropixels
};

// The format's name as VapourSynth gives it ("YUV444P8", "RGB24").
std::string FormatName(const VSVideoFormat& format, const VSAPI& vsapi);

struct ClipCheck {
    std::string problem;  // empty when the clip is taken, else "Kestrova: ..."
    Subsampling subsampling = Subsampling::k422;
};
ClipCheck CheckClip(const VSVideoInfo& vi, const VSAPI& vsapi);

struct FrameLayout {
    std::string problem;  // empty when the frame can be filtered
    PlanarFormat format;
};
// The planar layout of frame `n` of a clip CheckClip took, from the frame's
// properties. 4:2:0 chroma goes by field unless _FieldBased says progressive
// (0); 1 and 2 (bottom or top field first) and no _FieldBased at all mean
// interlaced, as a y4m stream's "I?" does for the command. A _FieldBased of
// another value or type is a problem.
FrameLayout LayoutOfFrame(const VSVideoInfo& vi, Subsampling subsampling, const VSMap& properties,
                          int n, const VSAPI& vsapi);

}  // namespace kestrova_vs
