/*
 * Packs a job's planar bytes into a YUY2 frame, runs the plugin's filter on it and unpacks the
 * result over the same bytes. Filter chains Pack and Apply, and Apply sets the packed frame on the
 * stream clip before it asks the filter for the frame of that number. The filters for normal and
 * check mode are built on first use and share that one source clip, so calls on one object must
 * not overlap. The free functions turn the header and options into clip properties, a plane layout
 * and the filter's arguments.
 */
#include "cli/run/frame_filter.h"

#include <cstring>
#include <vector>

#include "output/check_mode.h"

namespace cli {

namespace {

int64_t SelectedMacropixels(const VideoFrame& painted, int width, int height) {
    int64_t selected = 0;
    for (int y = kestrova::kFirstPaintedRow; y < height; ++y) {
        const uint8_t* row = painted.GetReadPtr() + ptrdiff_t{y} * painted.GetPitch();
        // YUY2 holds two pixels in four bytes, so a row 720 pixels wide has 360 macropixels,
        // starting at bytes 0, 4, .. 1436.
        for (int m = 0; m < width / 2; ++m)
            selected += kestrova::PaintedAsSelected(row + 4 * m);
    }
    return selected;
}

}  // namespace

VideoInfo VideoInfoOf(const y4m::Header& header) {
    VideoInfo vi;
    vi.width = header.width;
    vi.height = header.height;
    // A rate not known is 0 frames a second, which nothing divides by.
    vi.fps_numerator = header.fps_numerator;
    vi.fps_denominator = header.fps_denominator == 0 ? 1 : header.fps_denominator;
    vi.pixel_type = CS_YUY2;
    vi.image_type = header.interlacing == 't' ? IT_TFF : header.interlacing == 'b' ? IT_BFF : 0;
    return vi;
}

PClip MakeFilter(host::ScriptEnvironment& env, const PClip& source, const Options& options,
                 bool checkmode) {
    std::vector<AVSValue> args{source};
    // Both lists grow in step, so names[i] belongs to args[i]; the source goes by position and has
    // a null name.
    std::vector<const char*> names{nullptr};
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& param = kestrova::kParams[i];
        // Check mode is the caller's to choose: the preview asks for both.
        const std::optional<int32_t> value =
            kestrova::Param(i) == kestrova::Param::kCheckmode
                ? (checkmode ? std::optional<int32_t>(1) : std::nullopt)
                : options.params[i];
        // A parameter without a value is left out of the call altogether, which leaves its default
        // to the filter.
        if (!value) continue;
        names.push_back(param.name);
        args.push_back(param.type == kestrova::ParamType::kBool ? AVSValue(*value != 0)
                                                                : AVSValue(int(*value)));
    }
    return env.Invoke("Kestrova", args, names).AsClip();
}

// The header and options are kept by reference, so both must outlive this object.
FrameFilter::FrameFilter(const std::string& module, const y4m::Header& header,
                         const Options& options)
    : header_(header),
      options_(options),
      convert_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)) {
    env_.LoadPlugin(module);
    stream_ = new host::StreamClip(VideoInfoOf(header));
    source_ = stream_;
}

convert::PlanarFormat FrameFormatFor(const y4m::Header& header, const std::string& frame_line,
                                     const Options& options) {
    convert::PlanarFormat format = y4m::FrameFormat(header, frame_line);
    // Only 4:2:0 has two ways to site its chroma rows, so the option leaves 4:2:2 and 4:1:1 as
    // they are.
    const bool is_420 =
        format.chroma != convert::Chroma::k422 && format.chroma != convert::Chroma::k411;
    if (is_420 && options.chroma_rows != ChromaRows::kFromHeader)
        format.chroma = options.chroma_rows == ChromaRows::kFields ? convert::Chroma::k420PerField
                                                                   : convert::Chroma::k420PerFrame;
    return format;
}

const PClip& FrameFilter::FilterClip(bool checkmode) {
    // The filter sizes its work buffers from the geometry, so it is made only
    // once a whole frame of that geometry has arrived.
    PClip& clip = filtered_[checkmode ? 1 : 0];
    if (!clip) clip = MakeFilter(env_, source_, options_, checkmode);
    return clip;
}

PVideoFrame FrameFilter::Pack(FrameJob& job) {
    const convert::PlanarFormat format = FrameFormatFor(header_, job.frame_line, options_);
    PVideoFrame packed = env_.NewVideoFrame(stream_->GetVideoInfo(), host::kFrameBufferAlignment);
    convert::PackFrame(convert_, format, convert::ContiguousPlanes(job.planes.data(), format),
                       packed->GetWritePtr(), packed->GetPitch());
    return packed;
}

PVideoFrame FrameFilter::Apply(int n, const PVideoFrame& source, bool checkmode) {
    const PClip& filter = FilterClip(checkmode);
    stream_->SetFrame(n, source);
    PVideoFrame out = filter->GetFrame(n, &env_);
    // An empty frame takes the source's place so that the clip does not hold on to it until the
    // next call.
    stream_->SetFrame(n, PVideoFrame());
    return out;
}

void FrameFilter::Filter(FrameJob& job) {
    const PVideoFrame out = Apply(job.number, Pack(job), options_.checkmode());
    const convert::PlanarFormat format = FrameFormatFor(header_, job.frame_line, options_);
    // The planes still hold the source's bytes at this point and receive the result's.
    const int64_t changed =
        convert::UnpackFrame(convert_, format, out->GetReadPtr(), out->GetPitch(),
                             convert::ContiguousPlanes(job.planes.data(), format));
    // In check mode the count is taken from the painted frame itself, and the number from
    // unpacking is dropped.
    job.counted =
        options_.checkmode() ? SelectedMacropixels(*out, header_.width, header_.height) : changed;
}

}  // namespace cli
