// The VapourSynth plugin's pool of frame workers, on its own: it reuses idle
// workers, grows only while every worker is lent, and never lends one to two
// requests at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "vapoursynth/worker_pool.h"

namespace {

struct Worker {
    std::atomic<bool> lent{false};
};

using Pool = kestrova_vs::WorkerPool<Worker>;

TEST(WorkerPool, MakesWorkersOnlyForRequestsAtOnce) {
    Pool pool;
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::make_unique<Worker>();
    };
    for (int frame = 0; frame < 100; ++frame)
        pool.Take(make);
    EXPECT_EQ(made, 1);
    {
        const auto first = pool.Take(make);
        const auto second = pool.Take(make);
        const auto third = pool.Take(make);
        EXPECT_NE(&*first, &*second);
        EXPECT_NE(&*second, &*third);
        EXPECT_NE(&*first, &*third);
    }
    EXPECT_EQ(made, 3);
    for (int frame = 0; frame < 100; ++frame) {
        const auto a = pool.Take(make);
        const auto b = pool.Take(make);
    }
    EXPECT_EQ(made, 3);

    // A worker added beside them is lent like the others.
    Pool added;
    added.Add(std::make_unique<Worker>());
    for (int frame = 0; frame < 10; ++frame)
        added.Take(make);
    EXPECT_EQ(made, 3);
}

// Frame requests from several threads at once, as VapourSynth makes them:
// the pool holds at most as many workers as requests ran at once.
TEST(WorkerPool, StaysAtTheMostRequestsInFlight) {
    constexpr int kThreads = 6;
    constexpr int kFramesEach = 300;
    Pool pool;
    std::atomic<int> made{0}, in_flight{0}, most_in_flight{0}, shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int frame = 0; frame < kFramesEach; ++frame) {
                // Counted from before the request borrows to after it gives
                // back: a worker is made only when all are lent to requests
                // counted here.
                const int now = ++in_flight;
                for (int most = most_in_flight; now > most;)
                    most_in_flight.compare_exchange_weak(most, now);
                {
                    const auto worker = pool.Take([&] {
                        ++made;
                        return std::make_unique<Worker>();
                    });
                    if (worker->lent.exchange(true)) ++shared;
                    std::this_thread::yield();
                    worker->lent = false;
                }
                --in_flight;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared, 0);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, most_in_flight);
    EXPECT_LE(most_in_flight, kThreads);
}

}  // namespace
