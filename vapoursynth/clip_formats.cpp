/*
 * Decides from a clip's video info whether it can be filtered, and from a frame's properties how
 * its 4:2:0 chroma is sited. CheckClip looks the format up in a table of taken formats, then
 * checks the size and builds the frame shape. ChromaOfFrame starts from that shape's chroma and
 * settles it frame by frame. Both report a refusal as text in `problem`, which has to be looked at
 * before the rest of the result.
 */
#include "vapoursynth/clip_formats.h"

namespace kestrova_vs {

namespace {

using convert::Chroma;

struct TakenFormat {
    int subsampling_w;
    int subsampling_h;
    Chroma chroma;
    int max_depth;  // from convert::kMinDepth
};
// Subsampling is given as shifts: {2, 0} is chroma of a quarter of the width and full height. The
// text below names these rows for the user and must change with them.
constexpr TakenFormat kTakenFormats[] = {
    {1, 0, Chroma::k422, convert::kMaxDepth},
    {1, 1, Chroma::k420PerField, convert::kMaxDepth},
    {2, 0, Chroma::k411, 8},
};
constexpr const char* kTakenNames =
    "YUV422P8 to YUV422P16, YUV420P8 to YUV420P16 or YUV411P8 (YUV 4:2:2 or 4:2:0 of 8 to 16 "
    "bits, or 4:1:1 of 8 bits, in integer samples)";

// The result points into the static table, so it stays valid; null means the format is not taken.
const TakenFormat* Taken(const VSVideoFormat& format) {
    if (format.colorFamily != cfYUV || format.sampleType != stInteger) return nullptr;
    for (const TakenFormat& taken : kTakenFormats)
        if (format.subSamplingW == taken.subsampling_w &&
            format.subSamplingH == taken.subsampling_h &&
            format.bitsPerSample >= convert::kMinDepth && format.bitsPerSample <= taken.max_depth)
            return &taken;
    return nullptr;
}

}  // namespace

std::string FormatName(const VSVideoFormat& format, const VSAPI& vsapi) {
    // getVideoFormatName needs a buffer of at least 32 bytes.
    char name[32] = "";
    if (!vsapi.getVideoFormatName(&format, name)) return "an unnamed format";
    return name;
}

ClipCheck CheckClip(const VSVideoInfo& vi, const VSAPI& vsapi) {
    ClipCheck check;
    if (vi.format.colorFamily == cfUndefined) {
        check.problem =
            "Kestrova: clips whose format varies from frame to frame are not "
            "supported; the clip must be " +
            std::string(kTakenNames) + " throughout";
        return check;
    }
    const std::string name = FormatName(vi.format, vsapi);
    const TakenFormat* taken = Taken(vi.format);
    if (!taken) {
        check.problem = "Kestrova: " + name + " is not supported; the clip must be " + kTakenNames +
                        ", which core.resize converts to";
        return check;
    }
    // Must come before the multiple check, which a size of 0 would pass.
    if (vi.width == 0 || vi.height == 0) {
        check.problem = "Kestrova: clips whose frame size varies are not supported (" + name +
                        " of variable size)";
        return check;
    }
    // The chroma planes must cover the luma exactly: a macropixel is two
    // luma samples and one chroma pair.
    const int step_w = 1 << taken->subsampling_w, step_h = 1 << taken->subsampling_h;
    // For 4:2:0 both steps are 2, so 720x481 is refused; for 4:1:1 they are 4 and 1, so 722x480 is
    // refused.
    if (vi.width % step_w != 0 || vi.height % step_h != 0) {
        check.problem = "Kestrova: a " + name + " clip of " + std::to_string(vi.width) + "x" +
                        std::to_string(vi.height) + " is not supported: its width must be a " +
                        "multiple of " + std::to_string(step_w) + " and its height of " +
                        std::to_string(step_h);
        return check;
    }
    check.shape = {kestrova::PixelLayout::kPlanar,
                   {vi.width, vi.height, taken->chroma, vi.format.bitsPerSample}};
    if (const char* problem = kestrova::RefuseShape(check.shape)) check.problem = problem;
    return check;
}

FrameChroma ChromaOfFrame(Chroma clip_chroma, const VSMap& properties, int n, const VSAPI& vsapi) {
    FrameChroma frame{{}, clip_chroma};
    if (clip_chroma != Chroma::k420PerField && clip_chroma != Chroma::k420PerFrame) return frame;

    int error = 0;
    // On an error the value reads as 0, which would mean progressive, so `error` is tested before
    // the value.
    const int64_t field_based = vsapi.mapGetInt(&properties, "_FieldBased", 0, &error);
    const auto refuse = [&](const std::string& why) {
        frame.problem = "Kestrova: frame " + std::to_string(n) + why;
    };
    if (error == peUnset)
        frame.chroma = Chroma::k420PerField;
    else if (error != 0)
        refuse(" has a _FieldBased that is not an integer");
    else if (field_based == 0)
        frame.chroma = Chroma::k420PerFrame;
    else if (field_based == 1 || field_based == 2)
        frame.chroma = Chroma::k420PerField;
    else
        refuse(" has _FieldBased " + std::to_string(field_based) +
               ", which is neither 0 (progressive) nor 1 or 2 (interlaced)");
    return frame;
}

}  // namespace kestrova_vs
