/*
 * Passes planar frames through the engine's workers, in place for a run (Filter) or into a
 * separate buffer (Apply). Both work out the layout from the frame's own line, then ask WorkerFor
 * for the worker of the wanted check mode, which is made at first use and kept. Selection reads
 * back what that worker last marked, so it has to follow an Apply in the same mode.
 */
#include "cli/run/frame_filter.h"

#include <cstring>

namespace cli {

convert::PlanarFormat FrameFormatFor(const y4m::Header& header, const std::string& frame_line,
                                     std::optional<convert::ChromaRows> chroma_rows) {
    convert::PlanarFormat format = y4m::FrameFormat(header, frame_line);
    if (chroma_rows) format.chroma = convert::Sited(format.chroma, *chroma_rows);
    return format;
}

// Only a reference to `header` is kept, so the header must outlive the filter.
FrameFilter::FrameFilter(const y4m::Header& header, const FilterSettings& settings)
    : header_(header), settings_(settings) {}

kestrova::FrameWorker& FrameFilter::WorkerFor(bool checkmode) {
    // The worker sizes its buffers from the geometry, so it is made only
    // once a whole frame of that geometry has arrived.
    std::unique_ptr<kestrova::FrameWorker>& worker = workers_[checkmode ? 1 : 0];
    if (!worker) {
        // The shape comes from a bare FRAME line, so one worker serves all frames; each frame's
        // own chroma goes along with the Filter or Analyze call.
        const kestrova::FrameShape shape{kestrova::PixelLayout::kPlanar,
                                         y4m::FrameFormat(header_, "FRAME")};
        // Thrown before the slot is filled, so a later call checks and refuses again.
        if (const char* problem = kestrova::RefuseShape(shape)) throw FilterRefused(problem);
        kestrova::FilterParams params = settings_.params;
        params.checkmode = checkmode;
        worker = std::make_unique<kestrova::FrameWorker>(shape, params);
    }
    return *worker;
}

kestrova::FrameCounts FrameFilter::Apply(const FrameJob& job, bool checkmode,
                                         y4m::FrameBytes& result) {
    const convert::PlanarFormat format =
        FrameFormatFor(header_, job.frame_line, settings_.chroma_rows);
    if (result.capacity() < format.frame_bytes()) result.Grow(0, format.frame_bytes());
    const convert::Planes in =
        convert::ContiguousPlanes(const_cast<uint8_t*>(job.planes.data()), format);
    const convert::Planes out = convert::ContiguousPlanes(result.data(), format);
    return WorkerFor(checkmode).Filter(
        format.chroma,
        {{in.luma, in.u, in.v}, {in.luma_stride, in.chroma_stride, in.chroma_stride}},
        {{out.luma, out.u, out.v}, {out.luma_stride, out.chroma_stride, out.chroma_stride}});
}

std::vector<uint8_t> FrameFilter::Selection(bool checkmode) const {
    const int pairs = header_.width / 2;
    std::vector<uint8_t> cells(size_t(pairs) * size_t(header_.height));
    // With no worker made in this mode yet, the cells stay 0, as if nothing were selected.
    if (const auto& worker = workers_[checkmode ? 1 : 0])
        worker->CopySelection(cells.data(), pairs);
    return cells;
}

void FrameFilter::Filter(FrameJob& job) {
    const convert::PlanarFormat format =
        FrameFormatFor(header_, job.frame_line, settings_.chroma_rows);
    const convert::Planes planes = convert::ContiguousPlanes(job.planes.data(), format);
    const kestrova::FramePlanes frame{
        {planes.luma, planes.u, planes.v},
        {planes.luma_stride, planes.chroma_stride, planes.chroma_stride}};
    kestrova::FrameWorker& worker = WorkerFor(settings_.params.checkmode);
    // Returns before the copy below, so job.source stays untouched even with keep_source set.
    if (settings_.analyze) {
        job.counts = worker.Analyze(format.chroma, frame);
        return;
    }
    if (settings_.keep_source) {
        const size_t bytes = size_t(format.frame_bytes());
        if (job.source.capacity() < bytes) job.source.Grow(0, bytes);
        // Must come before the Filter call, which writes its result over these same planes.
        std::memcpy(job.source.data(), job.planes.data(), bytes);
    }
    job.counts = worker.Filter(format.chroma, frame, frame);
}

}  // namespace cli
