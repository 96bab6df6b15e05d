// How many workers a run's memory allows: each holds frames of the stream,
// and together they may take a quarter of the machine's memory.
#pragma once

#include <cstdint>
#include <filesystem>

#include "y4m/y4m.h"

namespace cli {

// What one worker holds for frames of this stream: its two frames in flight,
// which it filters in place, and the filter's work buffers (a byte for each
// pixel, and for 4:2:0 a copy of the chroma).
int64_t WorkerBytes(const y4m::Header& header);

// The most workers, from 1 to `wanted`, whose `worker_bytes` each fit in a
// quarter of `memory` bytes; `wanted` when the memory is not known (0).
int WorkersWithin(int wanted, int64_t worker_bytes, int64_t memory);

// The memory the process may use: the machine's physical memory, or the
// limit of its cgroup when that is lower. 0 when neither can be read. The
// cgroup is read as CgroupMemoryLimit reads it, from these two paths.
int64_t MachineMemory(const std::filesystem::path& proc_cgroup = "/proc/self/cgroup",
                      const std::filesystem::path& cgroup_root = "/sys/fs/cgroup");

// The lowest memory limit of the cgroup `proc_cgroup` (a file such as
// /proc/self/cgroup) names and of those above it, under `root` (such as
// /sys/fs/cgroup): cgroup v2's memory.max, or v1's memory.limit_in_bytes
// (under root/memory). 0 when none is set or none can be read.
int64_t CgroupMemoryLimit(const std::filesystem::path& proc_cgroup,
                          const std::filesystem::path& root);

}  // namespace cli
