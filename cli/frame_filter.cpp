/*
 * Runs planar frames through the Kestrova filter, which is fed packed YUY2. Filter packs the job's
 * planes into a new host frame, gives it to the stream clip under the job's number, requests that
 * number from the filter and writes the result back over the same planes. The job's count is of
 * macropixels changed or, in check mode, painted as selected. The filter is created on the first
 * frame and reused after that.
 */
#include "cli/frame_filter.h"

#include <cstring>
#include <vector>

#include "cli/check_paint.h"

namespace cli {

namespace {

int64_t SelectedMacropixels(const VideoFrame& painted, int width, int height) {
    int64_t selected = 0;
    for (int y = kFirstPaintedRow; y < height; ++y) {
        const uint8_t* row = painted.GetReadPtr() + ptrdiff_t{y} * painted.GetPitch();
        // A macropixel is two pixels in four bytes, so a row of width 720 has 360 of them.
        for (int m = 0; m < width / 2; ++m)
            selected += PaintedAsSelected(row + 4 * m);
    }
    return selected;
}

// Writes the filtered frame over the source's planar bytes, counting the
// macropixels in which any of the four bytes differs.
int64_t ToPlanarCountingChanges(const VideoFrame& frame, uint8_t* planes, int width, int height) {
    // The planes lie end to end: Y, then U and V at half width and full height. At 720x480, U
    // starts at byte 345600 and V 172800 bytes later, at 518400.
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma_width = size_t(width / 2);
    int64_t changed = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* yp = planes + size_t(y) * size_t(width);
        uint8_t* up = planes + luma + size_t(y) * chroma_width;
        uint8_t* vp = up + luma / 2;
        const uint8_t* in = frame.GetReadPtr() + ptrdiff_t{y} * frame.GetPitch();
        for (size_t m = 0; m < chroma_width; ++m) {
            // Compare before the writes below, which destroy the source bytes. A macropixel counts
            // once however many of its bytes differ.
            changed += yp[2 * m] != in[4 * m] || up[m] != in[4 * m + 1] ||
                       yp[2 * m + 1] != in[4 * m + 2] || vp[m] != in[4 * m + 3];
            yp[2 * m] = in[4 * m];
            up[m] = in[4 * m + 1];
            yp[2 * m + 1] = in[4 * m + 2];
            vp[m] = in[4 * m + 3];
        }
    }
    return changed;
}

}  // namespace

PClip MakeFilter(host::ScriptEnvironment& env, const PClip& source, const Options& options,
                 bool checkmode) {
    std::vector<AVSValue> args{source};
    // Runs parallel to args; the null name marks the source as positional. An option left unset is
    // not passed at all, while an explicit 0 is.
    std::vector<const char*> names{nullptr};
    const auto add = [&](const char* name, const std::optional<int32_t>& value) {
        if (!value) return;
        names.push_back(name);
        args.push_back(AVSValue(int(*value)));
    };
    add("pass1", options.pass1);
    add("pass2", options.pass2);
    add("w", options.w);
    if (checkmode) {
        names.push_back("checkmode");
        args.push_back(AVSValue(true));
    }
    return env.Invoke("Kestrova", args, names).AsClip();
}

FrameFilter::FrameFilter(const std::string& module, const host::Y4mHeader& header,
                         const Options& options)
    : header_(header), options_(options) {
    env_.LoadPlugin(module);
    stream_ = new host::StreamClip(header.video_info());
    source_ = stream_;
}

void FrameFilter::Filter(FrameJob& job) {
    // The filter sizes its work buffers from the geometry, so it is made only
    // once a whole frame of that geometry has arrived.
    if (!filtered_) filtered_ = MakeFilter(env_, source_, options_, options_.checkmode);
    const int width = header_.width, height = header_.height;
    PVideoFrame source = env_.NewVideoFrame(stream_->GetVideoInfo(), host::kFrameBufferAlignment);
    host::PlanarToYuy2(job.planes.data(), width, height, source->GetWritePtr(), source->GetPitch());
    stream_->SetFrame(job.number, std::move(source));
    const PVideoFrame out = filtered_->GetFrame(job.number, &env_);
    stream_->SetFrame(job.number, PVideoFrame());
    // Without check mode the planes must still hold the source here, as the count compares against
    // them. In check mode the count reads only the painted frame, and the planes are overwritten
    // afterwards.
    job.counted = options_.checkmode
                      ? SelectedMacropixels(*out, width, height)
                      : ToPlanarCountingChanges(*out, job.planes.data(), width, height);
    if (options_.checkmode)
        host::Yuy2ToPlanar(out->GetReadPtr(), out->GetPitch(), width, height, job.planes.data());
}

}  // namespace cli
