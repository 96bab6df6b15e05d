// The tuning page's timeline: the macropixels selected in every frame for
// the page's pass1, pass2 and w, computed in a thread of its own from frame
// 0 on, through a reader (opened there, so that its index is built while
// the page is already served) and a worker of its own, and read as it fills. New
// parameters start it over; the frames it has done are kept only for the
// parameters they were done with.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/run/random_frames.h"
#include "core/params.h"
#include "y4m/y4m.h"

namespace cli {

class Timeline {
  public:
    using Opener = std::function<std::unique_ptr<RandomFrames>()>;
    // `open` gives this timeline's reader of the video `header` describes,
    // in the timeline's thread; `options` outlives it. The thread starts at
    // once, with `params`.
    Timeline(Opener open, const y4m::Header& header, const Options& options,
             const kestrova::FilterParams& params);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    struct Part {
        int64_t done = 0;               // frames counted, from frame 0
        std::vector<int64_t> selected;  // of frames `from` to done - 1
        std::string error;              // why it stopped; empty: it has not
    };
    // Makes `params` (pass1, pass2, w; check mode selects the same) the
    // parameters counted, starting over where they are new, and returns
    // the counts done from frame `from` on.
    Part Follow(const kestrova::FilterParams& params, int64_t from);

  private:
    void Run();

    const Opener open_;
    const y4m::Header header_;
    const Options& options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    kestrova::FilterParams params_;  // what is counted
    uint64_t generation_ = 0;        // raised with each new params_
    std::vector<int64_t> selected_;  // of frames 0 to done_ - 1
    std::string error_;
    bool unreadable_ = false;  // the reader could not be opened: error_ says why
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace cli
