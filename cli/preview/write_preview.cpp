#include "cli/preview/write_preview.h"

#include <algorithm>
#include <cstdio>

#include "cli/input_error.h"
#include "cli/preview/preview.h"
#include "cli/preview/preview_view.h"
#include "cli/run/frame_filter.h"
#include "cli/run/frame_job.h"

namespace cli {

bool PreviewBuilt() {
    return true;
}

namespace {

// `job`'s frame (the source's bytes) drawn as `plan` says.
RgbPicture DrawFrame(FrameFilter& filter, const y4m::Header& header, const Options& options,
                     const FrameJob& job, const PreviewPlan& plan, PreviewView& view) {
    const convert::PlanarFormat format =
        FrameFormatFor(header, job.frame_line, options.chroma_rows);
    y4m::FrameBytes result_bytes, selected_bytes;
    filter.Apply(job, options.checkmode(), result_bytes);
    filter.Apply(job, true, selected_bytes);
    const auto packed = [&](const uint8_t* planes) {
        return PackForDisplay(format,
                              convert::ContiguousPlanes(const_cast<uint8_t*>(planes), format));
    };
    const PackedImage source = packed(job.planes.data());
    const PackedImage result = packed(result_bytes.data());
    // The selection is painted on the source as check mode paints a packed
    // frame, each macropixel by its own mark, where the planes' narrowed
    // chroma would mix the marks of the rows that share a chroma row.
    PackedImage selected = source;
    PaintSelection(filter.Selection(true), selected);
    view = ChooseView(plan, selected, header.width, header.height, job.number);
    return DrawPreview(source, result, selected, view);
}

}  // namespace

void WritePreview(FrameSource& frames, const y4m::Header& header, const Options& options,
                  const OutputTarget& target) {
    const PreviewPlan plan = PlanPreview(options, header.width, header.height);
    FrameFilter filter(header, FilterSettingsOf(options));
    // The frames before are read and skipped.
    FrameJob job;
    for (int n = 0; n <= options.frame; ++n)
        if (!frames.Read(job))
            throw InputError("--frame " + std::to_string(options.frame) +
                             " is past the end of the stream, which has " + std::to_string(n) +
                             " frames");
    job.number = options.frame;
    PreviewView view;
    const RgbPicture picture = DrawFrame(filter, header, options, job, plan, view);

    OutputFile png(target);
    WritePng(png.fd(), png.described(), picture);
    png.Commit();
    if (options.reporting != Reporting::kQuiet)
        std::fprintf(stderr, "kestrova: wrote %s (source, result, selection): %s; %s\n",
                     options.preview.c_str(), DescribeArea(view).c_str(),
                     DescribeSelection(view).c_str());
}

ThumbnailPicture DrawThumbnail(FrameFilter& filter, const y4m::Header& header,
                               const Options& options, const FrameJob& job) {
    PreviewPlan plan;
    plan.zoom = kThumbnailZoom;
    // Whole macropixels: the width is even.
    plan.crop.width = std::min(header.width, kThumbnailWidth);
    plan.crop.height = std::min(header.height, kThumbnailHeight);
    PreviewView view;
    const RgbPicture picture = DrawFrame(filter, header, options, job, plan, view);
    return {EncodePng(picture), DescribeArea(view)};
}

}  // namespace cli
