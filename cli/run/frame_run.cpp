#include "cli/run/frame_run.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/run/blocking_queue.h"
#include "cli/signals_blocked.h"

namespace cli {

namespace {

using Job = std::unique_ptr<FrameJob>;

// Reads the next frame to filter into `job`, skipping those before
// run.first; false at the end of the stream or past run.last.
bool ReadNext(const FrameRun& run, int& number, FrameJob& job, FrameRunTotals& totals) {
    for (;; ++number) {
        if (run.last && number > *run.last) return false;
        if (!run.source->Read(job)) {
            totals.ended = true;
            totals.stream_frames = number;
            return false;
        }
        if (number >= run.first) {
            job.number = number++;
            return true;
        }
    }
}

FrameRunTotals RunOnCallingThread(const FrameRun& run) {
    const std::unique_ptr<JobFilter> filter = run.make_filter();
    FrameRunTotals totals;
    FrameJob job;
    for (int number = 0; ReadNext(run, number, job, totals);) {
        filter->Filter(job);
        run.write(job);
        ++totals.frames;
        totals.counts += job.counts;
    }
    return totals;
}

class ThreadedRun {
  public:
    explicit ThreadedRun(const FrameRun& run)
        : run_(run),
          in_flight_(2 * size_t(run.workers)),
          free_(in_flight_),
          work_(in_flight_),
          done_(in_flight_) {
        for (size_t i = 0; i < in_flight_; ++i)
            free_.Push(std::make_unique<FrameJob>());
        threads_.reserve(size_t(run.workers) + 1);
        // Signals sent to the process go to the calling thread, whose owner
        // handles them, never to the threads the run starts.
        const SignalsBlocked blocked;
        try {
            threads_.emplace_back([this] { Read(); });
            for (int i = 0; i < run.workers; ++i)
                threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error& error) {
            Stop();  // the threads that did start
            // Most often memory for their stacks, or a limit on threads.
            throw std::system_error(error.code(), "cannot start the run's threads");
        }
    }

    ~ThreadedRun() { Stop(); }

    // Writes the frames in stream order as they come back from the workers.
    FrameRunTotals Write() {
        std::vector<Job> waiting(in_flight_);  // by number, modulo in_flight_
        FrameRunTotals totals;
        for (int next = run_.first;;) {
            std::optional<Job> done = done_.Pop();
            const int number = (*done)->number;
            waiting[size_t(number) % in_flight_] = std::move(*done);
            for (Job* slot;
                 (slot = &waiting[size_t(next) % in_flight_])->get() && (*slot)->number == next;) {
                Job job = std::move(*slot);
                if (job->error) Fail(job->error);
                if (job->end) return Finish(totals);
                try {
                    run_.write(*job);
                } catch (...) {
                    Fail(std::current_exception());
                }
                ++next;
                ++totals.frames;
                totals.counts += job->counts;
                // Next to be filled: its storage is in memory already, and a
                // job not used yet is taken only when more are in flight.
                free_.PushFront(std::move(job));
            }
        }
    }

  private:
    // Jobs come from free_ and go to work_ in stream order; the last one is
    // the end of the stream, with its error if it did not end cleanly.
    void Read() {
        int number = 0;
        for (std::optional<Job> job; (job = free_.Pop());) {
            FrameJob& frame = **job;
            try {
                if (ReadNext(run_, number, frame, totals_)) {
                    work_.Push(std::move(*job));
                    continue;
                }
            } catch (const y4m::ReadCancelled&) {
                break;
            } catch (...) {
                frame.error = std::current_exception();
            }
            // The writer waits for frames from run.first on: an end before
            // that comes at run.first.
            frame.number = std::max(number, run_.first);
            frame.end = true;
            work_.Push(std::move(*job));
            break;
        }
        work_.Close();
    }

    void Work() {
        std::unique_ptr<JobFilter> filter;
        std::exception_ptr failed;  // the filter could not be made
        try {
            filter = run_.make_filter();
        } catch (...) {
            failed = std::current_exception();
        }
        for (std::optional<Job> job; (job = work_.Pop());) {
            FrameJob& frame = **job;
            if (!frame.end && !frame.error) {
                try {
                    if (failed) std::rethrow_exception(failed);
                    filter->Filter(frame);
                } catch (...) {
                    frame.error = std::current_exception();
                }
            }
            done_.Push(std::move(*job));
        }
    }

    FrameRunTotals Finish(FrameRunTotals totals) {
        Stop();
        totals.ended = totals_.ended;
        totals.stream_frames = totals_.stream_frames;
        return totals;
    }

    [[noreturn]] void Fail(const std::exception_ptr& error) {
        Stop();
        std::rethrow_exception(error);
    }

    // Ends the threads, whatever they are doing: the reader waiting for a
    // free job or for input, the workers for work.
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        free_.Close();
        work_.Close();
        run_.cancel_reading();
        for (std::thread& thread : threads_)
            thread.join();
    }

    const FrameRun& run_;
    const size_t in_flight_;
    BlockingQueue<Job> free_;  // jobs the reader may fill
    BlockingQueue<Job> work_;  // read, in stream order
    BlockingQueue<Job> done_;  // filtered, in any order
    std::vector<std::thread> threads_;
    FrameRunTotals totals_;  // the reader's: where the stream ended
    bool stopped_ = false;
};

}  // namespace

FrameRunTotals RunFrames(const FrameRun& run) {
    if (run.workers <= 1) return RunOnCallingThread(run);
    ThreadedRun threaded(run);
    return threaded.Write();
}

}  // namespace cli
