/*
 * Counts the selected macropixels of a video frame by frame in a background thread, while callers
 * fetch what is done so far. Follow and Run share the parameters, the counts and the error under
 * one mutex. Run copies the parameters, filters a frame with the lock released, and stores the
 * count only if the generation has not moved meanwhile. The length of selected_ doubles as the
 * number of the next frame to read.
 */
#include "cli/tune/timeline.h"

#include <exception>
#include <utility>

#include "cli/run/frame_filter.h"
#include "core/frame_worker.h"

namespace cli {

namespace {

kestrova::FilterParams Counted(kestrova::FilterParams params) {
    params.checkmode = false;
    return params;
}

}  // namespace

Timeline::Timeline(Opener open, const y4m::Header& header, const Options& options,
                   const kestrova::FilterParams& params)
    : open_(std::move(open)),
      header_(header),
      options_(options),
      params_(Counted(params)),
      thread_([this] { Run(); }) {}

Timeline::~Timeline() {
    {
        // Run looks at the flag between frames, so the join below may wait for the frame in hand.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

Timeline::Part Timeline::Follow(const kestrova::FilterParams& asked, int64_t from) {
    const kestrova::FilterParams params = Counted(asked);
    const std::lock_guard lock(mutex_);
    if (!(params == params_)) {
        params_ = params;
        ++generation_;
        selected_.clear();
        // An error at one frame may go away with other parameters, so counting tries again; a
        // reader that never opened stays an error.
        if (!unreadable_) error_.clear();
        wake_.notify_all();
    }
    Part part;
    part.done = int64_t(selected_.size());
    part.error = error_;
    // With 10 frames done, `from` 7 gives the counts of frames 7, 8 and 9, and 10 or more gives
    // none. It must not be negative.
    if (from < part.done) part.selected.assign(selected_.begin() + from, selected_.end());
    return part;
}

void Timeline::Run() {
    const kestrova::FrameShape shape{kestrova::PixelLayout::kPlanar,
                                     y4m::FrameFormat(header_, "FRAME")};
    std::unique_ptr<RandomFrames> frames;
    std::string failed;
    try {
        // Opened without the lock, so that Follow can answer meanwhile.
        frames = open_();
    } catch (const std::exception& error) {
        failed = error.what();
    }
    const int64_t count = frames ? frames->frame_count() : 0;
    std::unique_ptr<kestrova::FrameWorker> worker;
    FrameJob job;
    std::unique_lock lock(mutex_);
    if (!frames) {
        error_ = failed;
        unreadable_ = true;
    }
    for (;;) {
        // Sleeps once every frame is counted, or while an error stands, until Follow brings new
        // parameters or the destructor stops it.
        wake_.wait(lock, [&] {
            return stopping_ || (frames && error_.empty() && int64_t(selected_.size()) < count);
        });
        if (stopping_) return;
        const uint64_t generation = generation_;
        const kestrova::FilterParams params = params_;
        const int64_t n = int64_t(selected_.size());
        lock.unlock();
        failed.clear();
        int64_t selected = 0;
        try {
            if (!worker || !(worker->params() == params))
                worker = std::make_unique<kestrova::FrameWorker>(shape, params);
            frames->Read(n, job);
            const convert::PlanarFormat format =
                FrameFormatFor(header_, job.frame_line, options_.chroma_rows);
            const convert::Planes planes = convert::ContiguousPlanes(job.planes.data(), format);
            const kestrova::FramePlanes frame{
                {planes.luma, planes.u, planes.v},
                {planes.luma_stride, planes.chroma_stride, planes.chroma_stride}};
            // Filtered in place: the frame is read again for the next one.
            selected = worker->Filter(format.chroma, frame, frame).selected;
        } catch (const std::exception& error) {
            failed = "frame " + std::to_string(n) + ": " + error.what();
        }
        lock.lock();
        // The parameters changed while this frame was filtered: its count, or its error, belongs
        // to the old ones and is dropped.
        if (generation != generation_) continue;
        if (!failed.empty())
            error_ = failed;
        else
            selected_.push_back(selected);
    }
}

}  // namespace cli
