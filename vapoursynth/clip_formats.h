// Which clips the VapourSynth filter takes, and how the chroma of each frame
// reaches the filter: constant-format, constant-size YUV of integer samples,
// 4:2:2 and 4:2:0 of 8 to 16 bits and 4:1:1 of 8, filtered at its own depth
// as the kestrova command filters it.
#pragma once

#include <VapourSynth4.h>

#include <string>

#include "core/frame_worker.h"

namespace kestrova_vs {

// The format's name as VapourSynth gives it ("YUV444P8", "RGB24").
std::string FormatName(const VSVideoFormat& format, const VSAPI& vsapi);

struct ClipCheck {
    std::string problem;  // empty when the clip is taken, else "Kestrova: ..."
    // Planar frames of the clip's size, chroma and depth; 4:2:0 chroma is
    // k420PerField here, and each frame's own siting is ChromaOfFrame's.
    kestrova::FrameShape shape;
};
ClipCheck CheckClip(const VSVideoInfo& vi, const VSAPI& vsapi);

struct FrameChroma {
    std::string problem;  // empty when the frame can be filtered
    convert::Chroma chroma = convert::Chroma::k422;
};
// The chroma of frame `n` of a clip of `clip_chroma` (CheckClip's), from the
// frame's properties. 4:2:0 chroma goes by field unless _FieldBased says
// progressive (0); 1 and 2 (bottom or top field first) and no _FieldBased at
// all mean interlaced, as a y4m stream's "I?" does for the command. A
// _FieldBased of another value or type is a problem.
FrameChroma ChromaOfFrame(convert::Chroma clip_chroma, const VSMap& properties, int n,
                          const VSAPI& vsapi);

}  // namespace kestrova_vs
