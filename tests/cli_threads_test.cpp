// The command's threads: the same bytes and the same errors whatever their
// number, and the run ending cleanly when a part of it fails.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/run/frame_run.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"

namespace {

using testing::HasSubstr;
using testing_support::Cli;
using testing_support::FedRun;
using testing_support::Image;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WaitFor;
using testing_support::WriteFile;

constexpr int kThreadCounts[] = {1, 2, 7};

std::vector<Image> WovenFrames(int count, int width = 96, int height = 48) {
    std::vector<Image> images;
    for (int n = 0; n < count; ++n)
        images.push_back(testing_support::WovenImage(width, height, n));
    return images;
}

// Eleven frames: not a multiple of any thread count, and more than twice
// seven, so that every worker takes several.
TEST_F(Cli, EveryThreadCountWritesTheSameBytes) {
    WriteFile(Path("in.y4m"), testing_support::Y4mStream(WovenFrames(17)));
    for (const char* extra : {"", "--checkmode"}) {
        std::string first;
        for (const int threads : kThreadCounts) {
            std::vector<std::string> args = {"-y", "--threads", std::to_string(threads),
                                             Path("in.y4m"), Path("out.y4m")};
            if (*extra) args.insert(args.begin(), extra);
            const Result result = Kestrova(args);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_THAT(result.err, HasSubstr(std::to_string(threads) +
                                              (threads == 1 ? " thread)" : " threads)")));
            const std::string out = ReadFile(Path("out.y4m"));
            if (first.empty()) first = out;
            EXPECT_TRUE(out == first) << threads << " threads " << extra;
        }
        EXPECT_NE(first, ReadFile(Path("in.y4m"))) << extra;
    }
}

// Frames that arrive one at a time, each written before the next comes,
// keep one frame in flight: however many threads wait, the run reuses the
// jobs and the worker that have run, whose memory is in already, and takes
// no more memory at 16 threads than at 2. (A job written that went behind
// the unused ones would touch a new job's memory for each of the frames
// here beyond the 4 jobs of 2 threads.)
TEST_F(Cli, ThreadsTakeOnlyTheMemoryOfTheFramesInFlight) {
    // Frames large enough that a sanitizer's memory for each thread is
    // small beside one.
    constexpr int kWidth = 3840, kHeight = 2160, kCount = 8;
    const size_t frame_bytes = size_t(kWidth) * kHeight * 2;
    const std::string stream = testing_support::Y4mStream(WovenFrames(kCount, kWidth, kHeight));
    const size_t header_bytes = stream.find('\n') + 1, record_bytes = 6 + frame_bytes;
    long rss_kib[2] = {};
    for (const int threads : {2, 16}) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        FedRun run({"-t", std::to_string(threads), "-", "-"}, out[1]);
        close(out[1]);
        std::string received;
        char buffer[65536];
        for (int n = 0; n < kCount; ++n) {
            const size_t from = n == 0 ? 0 : header_bytes + size_t(n) * record_bytes;
            ASSERT_TRUE(
                run.Feed(stream.substr(from, header_bytes + size_t(n + 1) * record_bytes - from)));
            while (received.size() < header_bytes + size_t(n + 1) * record_bytes) {
                const ssize_t got = read(out[0], buffer, sizeof buffer);
                ASSERT_GT(got, 0) << threads << " threads, frame " << n;
                received.append(buffer, size_t(got));
            }
            // The worker is back waiting before the next frame comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        rss_kib[threads == 2 ? 0 : 1] = run.PeakResidentKib();
        run.EndInput();
        EXPECT_EQ(run.WaitForEnd(10), 0) << threads;
        close(out[0]);
    }
    EXPECT_LT(rss_kib[1] - rss_kib[0], long(2 * frame_bytes / 1024))
        << "2 threads: " << rss_kib[0] << " KiB, 16 threads: " << rss_kib[1] << " KiB";
}

// A stream that breaks at frame 5, or at frame 4: the message is the one a
// single thread gives, and nothing is written.
TEST_F(Cli, EveryThreadCountReportsTheSameErrorAndCommitsNothing) {
    const std::string stream = testing_support::Y4mStream(WovenFrames(9));
    const size_t frame_bytes = 96 * 48 * 2 + 6;
    const size_t header_bytes = stream.find('\n') + 1;
    struct Case {
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {stream.substr(0, header_bytes + 5 * frame_bytes + 100),
         {},
         2,
         "kestrova: the stream ends inside frame 5: 94 of 9216 bytes arrived\n"},
        {stream.substr(0, header_bytes + 4 * frame_bytes) + "FRAMX\n" +
             stream.substr(header_bytes + 4 * frame_bytes + 6),
         {},
         2,
         "kestrova: frame 4 does not start with a FRAME line\n"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.y4m"), c.input);
        for (const int threads : kThreadCounts) {
            WriteFile(Path("out.y4m"), "an earlier result");
            std::vector<std::string> args = c.args;
            for (const std::string& arg :
                 {std::string("-y"), std::string("-t"), std::to_string(threads),
                  Path("in.y4m").string(), Path("out.y4m").string()})
                args.push_back(arg);
            const Result result = Kestrova(args);
            EXPECT_EQ(result.status, c.status) << c.message << threads;
            EXPECT_EQ(result.err, c.message) << threads << " threads";
            EXPECT_EQ(ReadFile(Path("out.y4m")), "an earlier result") << threads << " threads";
            EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "out.y4m"}));
        }
    }
}

// Frames of one byte, numbered, as many as `count`.
class CountingSource final : public cli::FrameSource {
  public:
    explicit CountingSource(int count) : count_(count) {}
    bool Read(cli::FrameJob& job) override {
        if (read_ == count_) return false;
        job.frame_line = "FRAME";
        if (job.planes.capacity() == 0) job.planes.Grow(0, 1);
        job.planes.data()[0] = uint8_t(read_++);
        return true;
    }

  private:
    const int count_;
    int read_ = 0;
};

// A filter that fails at one frame, from any of the workers.
class FailingFilter final : public cli::JobFilter {
  public:
    explicit FailingFilter(int failing) : failing_(failing) {}
    void Filter(cli::FrameJob& job) override {
        if (job.number == failing_) throw std::runtime_error("frame " + std::to_string(job.number));
        job.counts.changed = job.planes.data()[0];
    }

  private:
    const int failing_;
};

// A filter that fails ends the run with its error whatever the threads, and
// the frames after it in stream order are not written.
TEST(RunFrames, AFilterThatFailsEndsTheRunAtItsFrameInStreamOrder) {
    for (const int workers : {1, 2, 3, 7}) {
        CountingSource source(12);
        std::vector<int> written;
        try {
            cli::RunFrames({
                .source = &source,
                .workers = workers,
                .first = 1,
                .last = std::nullopt,
                .make_filter = [] { return std::make_unique<FailingFilter>(5); },
                .write = [&](cli::FrameJob& job) { written.push_back(job.number); },
                .cancel_reading = [] {},
            });
            ADD_FAILURE() << workers << " workers: the run succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "frame 5") << workers << " workers";
        }
        EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 4})) << workers << " workers";
    }
}

// Whether the calling thread holds SIGINT and SIGTERM off.
bool EndingSignalsBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
}

// A filter made on its worker's thread, noting whether that thread holds
// the ending signals off.
class MaskNotingFilter final : public cli::JobFilter {
  public:
    explicit MaskNotingFilter(std::atomic<int>& unblocked) {
        if (!EndingSignalsBlocked()) ++unblocked;
    }
    void Filter(cli::FrameJob&) override {}
};

// A signal sent to the process goes to the thread that runs the frames,
// whose owner handles it, never to a thread the run starts; that thread's
// own mask is as it was, during the run and after.
TEST(RunFrames, TheThreadsItStartsHoldSignalsOff) {
    ASSERT_FALSE(EndingSignalsBlocked());
    CountingSource source(6);
    std::atomic<int> unblocked = 0;
    int written = 0;
    cli::RunFrames({
        .source = &source,
        .workers = 3,
        .first = 0,
        .last = std::nullopt,
        .make_filter = [&] { return std::make_unique<MaskNotingFilter>(unblocked); },
        .write =
            [&](cli::FrameJob&) {
                EXPECT_FALSE(EndingSignalsBlocked());
                ++written;
            },
        .cancel_reading = [] {},
    });
    EXPECT_EQ(written, 6);
    EXPECT_EQ(unblocked, 0);
    EXPECT_FALSE(EndingSignalsBlocked());
}

TEST_F(Cli, ClosedPipeDownstreamEndsEveryThreadCountQuietly) {
    WriteFile(Path("in.y4m"), testing_support::Y4mStream(WovenFrames(40, 320, 240)));
    for (const int threads : kThreadCounts) {
        const Result result =
            Shell(std::string("'") + KESTROVA_CLI_PATH + "' -t " + std::to_string(threads) +
                  " in.y4m - 2>err.txt | head -c 100 >/dev/null");
        EXPECT_NE(result.status, 0) << threads;
        EXPECT_EQ(ReadFile(Path("err.txt")), "") << threads;
    }
}

// The reader waits for input that never comes while the writer finds the
// pipe downstream closed: the run must end then, not when input does. The
// pipe downstream holds one page, so the writer is still writing the first
// frame when its reader goes.
TEST_F(Cli, ClosedPipeDownstreamEndsARunWaitingForInput) {
    for (const int threads : kThreadCounts) {
        int drain[2];
        ASSERT_EQ(pipe2(drain, O_CLOEXEC), 0);
        ASSERT_GT(fcntl(drain[1], F_SETPIPE_SZ, 4096), 0);
        FedRun run({"-t", std::to_string(threads), "-", "-"}, drain[1]);
        close(drain[1]);
        ASSERT_TRUE(run.Feed(testing_support::Y4mStream(WovenFrames(3))));
        char some[100];
        ASSERT_GT(read(drain[0], some, sizeof some), 0);
        close(drain[0]);  // the reader downstream goes; the input stays open
        const std::optional<int> status = run.WaitForEnd(10);
        ASSERT_TRUE(status) << threads << " threads: still waiting for input";
        EXPECT_EQ(*status, 141) << threads;
    }
}

// A reader that waits for input while the workers have their frames: a
// signal then ends the run and leaves no file, whatever the threads do.
TEST_F(Cli, SignalEndsAThreadedRunWaitingForInput) {
    for (const int threads : {1, 7}) {
        FedRun run({"-t", std::to_string(threads), "-", Path("out.y4m")});
        ASSERT_TRUE(run.Feed(testing_support::Y4mStream(WovenFrames(3))));
        EXPECT_TRUE(WaitFor([&] {
            for (const std::string& name : Files())
                if (name.find("out.y4m") == std::string::npos && name != "in.y4m") return true;
            return false;
        })) << threads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // frames in, waiting
        EXPECT_EQ(run.Stop(SIGTERM), 128 + SIGTERM) << threads;
        EXPECT_EQ(Files(), std::vector<std::string>{}) << threads;
    }
}

// Without --threads a run has four workers, or one for each CPU the process
// may run on where those are fewer: the closing line gives the number.
TEST_F(Cli, DefaultThreadsAreFourOrTheCpusWhereFewer) {
    WriteFile(Path("in.y4m"), testing_support::Y4mStream(WovenFrames(2)));
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &own)) cpus.push_back(cpu);
    for (const size_t allowed : {size_t{1}, size_t{3}, cpus.size()}) {
        if (allowed > cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < allowed; ++i)
            CPU_SET(cpus[i], &some);
        // The command inherits the mask.
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const Result result = Kestrova({"-y", Path("in.y4m"), Path("out.y4m")});
        ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
        ASSERT_EQ(result.status, 0) << result.err;
        const size_t workers = std::min<size_t>(allowed, 4);
        EXPECT_THAT(result.err, HasSubstr(" fps, " + std::to_string(workers) +
                                          (workers == 1 ? " thread); " : " threads); ")))
            << allowed << " CPUs";
    }
}

}  // namespace
