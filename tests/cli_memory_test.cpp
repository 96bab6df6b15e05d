// The memory budget of a run's workers: what one needs for a stream's
// frames, how many fit the machine, and the machine's memory as a cgroup
// limits it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli/memory_budget.h"
#include "cli/options.h"
#include "tests/support/command.h"
#include "y4m/y4m.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Cli;
using testing_support::Result;
using testing_support::WriteFile;

constexpr int64_t kGiB = int64_t{1} << 30;

// A worker holds two frames of its stream in flight, which it filters in
// place, with its filter's maps a byte a pixel more and, for 4:2:0, a copy
// of the chroma; the workers may take a quarter of the memory, and at least
// one always runs.
TEST(MemoryBudget, WorkersFitAQuarterOfTheMemory) {
    struct Case {
        const char* header;
        int64_t worker_bytes;
        int64_t memory;
        int wanted, workers;
    };
    const Case cases[] = {
        // 2 x 691200 bytes of frames + 345600 of maps.
        {"YUV4MPEG2 W720 H480 C422", 1728000, 24 * kGiB, 15, 15},
        // 2 x 518400 + 172800 of chroma + 345600.
        {"YUV4MPEG2 W720 H480 C420jpeg", 1555200, 24 * kGiB, 32, 32},
        // Frames of 16-bit words.
        {"YUV4MPEG2 W720 H480 C422p10", 3110400, 24 * kGiB, 15, 15},
        {"YUV4MPEG2 W7680 H4320 C422", 165888000, 24 * kGiB, 15, 15},
        {"YUV4MPEG2 W7680 H4320 C422", 165888000, 4 * kGiB, 15, 6},
        {"YUV4MPEG2 W7680 H4320 C420", 149299200, 8 * kGiB, 15, 14},
        {"YUV4MPEG2 W7680 H4320 C420", 149299200, 8 * kGiB, 4, 4},
        {"YUV4MPEG2 W65536 H8192 C422", 5 * kGiB / 2, 24 * kGiB, 15, 2},
        {"YUV4MPEG2 W65536 H8192 C422", 5 * kGiB / 2, 1 * kGiB, 15, 1},
        // Memory not known: the workers wanted.
        {"YUV4MPEG2 W65536 H8192 C422", 5 * kGiB / 2, 0, 15, 15},
    };
    for (const Case& c : cases) {
        const int64_t worker_bytes = cli::WorkerBytes(y4m::ParseHeader(c.header));
        EXPECT_EQ(worker_bytes, c.worker_bytes) << c.header;
        EXPECT_EQ(cli::WorkersWithin(c.wanted, worker_bytes, c.memory), c.workers)
            << c.header << ", " << c.memory << " bytes, " << c.wanted << " wanted";
    }
}

// The lowest limit of the process's cgroup and those above it, in cgroup v2
// (memory.max) or v1 (memory.limit_in_bytes); 0 where none is set.
TEST(MemoryBudget, CgroupLimitIsTheLowestOnThePath) {
    char pattern[] = "/tmp/kestrova-cgroup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "v2/user/job");
    WriteFile(root / "v2/user/job/memory.max", "max\n");
    WriteFile(root / "v2/user/memory.max", "8589934592\n");
    fs::create_directories(root / "v1/memory/batch/run");
    WriteFile(root / "v1/memory/batch/run/memory.limit_in_bytes", "2147483648\n");
    WriteFile(root / "v1/memory/memory.limit_in_bytes", "9223372036854771712\n");
    fs::create_directories(root / "none");
    struct Case {
        const char* proc_cgroup;
        const char* root;
        int64_t limit;
    };
    const Case cases[] = {
        {"0::/user/job\n", "v2", 8 * kGiB},
        {"0::/user\n", "v2", 8 * kGiB},
        {"0::/\n", "v2", 0},
        {"5:cpu,cpuacct:/batch\n4:memory:/batch/run\n0::/\n", "v1", 2 * kGiB},
        {"4:memory:/elsewhere\n", "v1", int64_t{9223372036854771712}},
        {"0::/user/job\n", "none", 0},
        {"", "v2", 0},
    };
    for (const Case& c : cases) {
        WriteFile(root / "cgroup", c.proc_cgroup);
        EXPECT_EQ(cli::CgroupMemoryLimit(root / "cgroup", root / c.root), c.limit)
            << c.proc_cgroup << " under " << c.root;
    }
    fs::remove_all(root);
}

// The machine's memory is its physical memory, or its cgroup's limit where
// that is lower: a container of 1 GiB on a larger machine has 1 GiB.
TEST(MemoryBudget, MachineMemoryIsTheLowerOfThePhysicalAndTheCgroupLimit) {
    char pattern[] = "/tmp/kestrova-cgroup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    WriteFile(root / "cgroup", "0::/job\n");
    fs::create_directories(root / "none/job");
    const int64_t physical = cli::MachineMemory(root / "cgroup", root / "none");
    ASSERT_GT(physical, kGiB);
    for (const int64_t limit : {kGiB, physical - 4096, physical + 4096, int64_t{1} << 60}) {
        fs::create_directories(root / "v2/job");
        WriteFile(root / "v2/job/memory.max", std::to_string(limit) + "\n");
        EXPECT_EQ(cli::MachineMemory(root / "cgroup", root / "v2"), std::min(limit, physical))
            << "limit " << limit << " on " << physical << " bytes";
    }
    fs::remove_all(root);
}

// At the default threads, a stream of frames too large for every worker to
// have its own runs on fewer, and the closing line says so; --threads is
// honoured, with a note when it is beyond the budget.
TEST_F(Cli, LargeFramesLowerTheDefaultThreads) {
    const std::string header = "YUV4MPEG2 W65536 H8192 C422\n";  // frames of 1 GiB
    WriteFile(Path("in.y4m"), header);
    const cli::Options defaults;
    const int wanted = cli::WorkerCount(defaults);
    const int64_t worker_bytes =
        cli::WorkerBytes(y4m::ParseHeader(header.substr(0, header.size() - 1)));
    const int64_t memory = cli::MachineMemory();
    ASSERT_GT(memory, 0);
    const int fitting = cli::WorkersWithin(wanted, worker_bytes, memory);

    const Result lowered = Kestrova({Path("in.y4m"), Path("out.y4m")});
    ASSERT_EQ(lowered.status, 0) << lowered.err;
    if (fitting < wanted) {
        EXPECT_THAT(lowered.err,
                    HasSubstr(" (0.0 fps, " + std::to_string(fitting) +
                              (fitting == 1 ? " thread" : " threads") + ", lowered from " +
                              std::to_string(wanted) + " for memory); "));
    } else {
        EXPECT_THAT(lowered.err, testing::Not(HasSubstr("lowered")));
    }

    const Result explicit_threads =
        Kestrova({"-y", "--threads", "32", Path("in.y4m"), Path("out.y4m")});
    ASSERT_EQ(explicit_threads.status, 0) << explicit_threads.err;
    EXPECT_THAT(explicit_threads.err, HasSubstr(" (0.0 fps, 32 threads); "));
    if (cli::WorkersWithin(32, worker_bytes, memory) < 32) {
        EXPECT_THAT(explicit_threads.err,
                    HasSubstr("kestrova: --threads 32 needs about 80.0 GiB for frames of "
                              "65536x8192, more than a quarter of the memory ("));
    }
}

}  // namespace
