/*
 * Decides whether a clip can be filtered and, frame by frame, which chroma layout its planes have.
 * CheckClip stops at the first test that fails and otherwise yields the subsampling, which the
 * caller passes on to LayoutOfFrame. Only 4:2:0 needs the frame's properties there, as its rows
 * may belong to fields or to the whole frame. Neither function keeps state, and in both a
 * non-empty problem means that the rest of the result is not to be used.
 */
#include "vapoursynth/clip_formats.h"

namespace kestrova_vs {

namespace {

struct TakenFormat {
    // Both are base-2 logarithms, as in VSVideoFormat: 2 and 0 mean chroma a quarter as wide as
    // the luma and just as high.
    int subsampling_w;
    int subsampling_h;
    Subsampling subsampling;
};
constexpr TakenFormat kTakenFormats[] = {
    {1, 0, Subsampling::k422},
    {1, 1, Subsampling::k420},
    {2, 0, Subsampling::k411},
};
// Must be kept in step with the table above by hand, since the refusals in CheckClip quote it.
constexpr const char* kTakenNames =
    "YUV422P8, YUV420P8 or YUV411P8 (8-bit YUV 4:2:2, 4:2:0 or 4:1:1)";

const TakenFormat* Taken(const VSVideoFormat& format) {
    if (format.colorFamily != cfYUV || format.sampleType != stInteger || format.bitsPerSample != 8)
        return nullptr;
    // The pointer returned is into the constant table, so it stays valid and nobody frees it.
    for (const TakenFormat& taken : kTakenFormats)
        if (format.subSamplingW == taken.subsampling_w &&
            format.subSamplingH == taken.subsampling_h)
            return &taken;
    return nullptr;
}

}  // namespace

std::string FormatName(const VSVideoFormat& format, const VSAPI& vsapi) {
    // VapourSynth asks for a buffer of at least 32 bytes here.
    char name[32] = "";
    if (!vsapi.getVideoFormatName(&format, name)) return "an unnamed format";
    return name;
}

ClipCheck CheckClip(const VSVideoInfo& vi, const VSAPI& vsapi) {
    ClipCheck check;
    // Comes first because an undefined format has no name or subsampling for the later messages
    // and tests to use.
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
    // VapourSynth gives variable dimensions as 0, which the multiple test below would let through,
    // as 0 % step_w is 0.
    if (vi.width == 0 || vi.height == 0) {
        check.problem = "Kestrova: clips whose frame size varies are not supported (" + name +
                        " of variable size)";
        return check;
    }
    // The chroma planes must cover the luma exactly: a YUY2 macropixel is two
    // luma samples and one chroma pair.
    const int step_w = 1 << taken->subsampling_w, step_h = 1 << taken->subsampling_h;
    // For 4:1:1 the steps are 4 and 1: 720 wide passes, while 722 leaves 2 and is refused. For
    // 4:2:0 both steps are 2, so an odd height is refused too.
    if (vi.width % step_w != 0 || vi.height % step_h != 0) {
        check.problem = "Kestrova: a " + name + " clip of " + std::to_string(vi.width) + "x" +
                        std::to_string(vi.height) + " is not supported: its width must be a " +
                        "multiple of " + std::to_string(step_w) + " and its height of " +
                        std::to_string(step_h);
        return check;
    }
    // A null pointer means that the filter itself accepts the size.
    if (const char* problem = CheckGeometry(vi.width, vi.height)) {
        check.problem = problem;
        return check;
    }
    check.subsampling = taken->subsampling;
    return check;
}

FrameLayout LayoutOfFrame(const VSVideoInfo& vi, Subsampling subsampling, const VSMap& properties,
                          int n, const VSAPI& vsapi) {
    FrameLayout layout;
    layout.format = {vi.width, vi.height, Chroma::k422};
    if (subsampling == Subsampling::k422) return layout;
    if (subsampling == Subsampling::k411) {
        layout.format.chroma = Chroma::k411;
        return layout;
    }

    int error = 0;
    const int64_t field_based = vsapi.mapGetInt(&properties, "_FieldBased", 0, &error);
    const auto refuse = [&](const std::string& why) {
        layout.problem = "Kestrova: frame " + std::to_string(n) + why;
    };
    // The error is tested before the value, because a failed mapGetInt returns 0, which would
    // otherwise pass for progressive.
    if (error == peUnset)
        layout.format.chroma = Chroma::k420PerField;
    else if (error != 0)
        refuse(" has a _FieldBased that is not an integer");
    else if (field_based == 0)
        layout.format.chroma = Chroma::k420PerFrame;
    else if (field_based == 1 || field_based == 2)
        layout.format.chroma = Chroma::k420PerField;
    else
        refuse(" has _FieldBased " + std::to_string(field_based) +
               ", which is neither 0 (progressive) nor 1 or 2 (interlaced)");
    return layout;
}

}  // namespace kestrova_vs
