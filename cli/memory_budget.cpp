#include "cli/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace cli {

namespace {

// The limit a cgroup file holds: a number of bytes, or "max" for none (0).
int64_t LimitIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return 0;
    int64_t limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // The whole word must be a positive number that fits in 64 bits: "max", trailing letters and
    // an overflow all give 0.
    return error == std::errc() && end == text.data() + text.size() && limit > 0 ? limit : 0;
}

// The lowest limit in `file` of the cgroup at `path` (a path such as
// "/user/job", under `folder`) and of each one above it.
int64_t LowestOnPath(const std::filesystem::path& folder, std::string_view path, const char* file) {
    std::string at(path);
    while (!at.empty() && at.back() == '/')
        at.pop_back();
    int64_t lowest = 0;
    // For "/user/job" this reads the file in user/job, then in user, then in folder itself, once
    // at is empty. A parent's limit can be lower than its child's, so the walk goes on after a
    // limit is found.
    for (;;) {
        // relative_path drops the leading slash, because appending an absolute path would replace
        // folder.
        const int64_t limit = LimitIn(folder / std::filesystem::path(at).relative_path() / file);
        if (limit > 0) lowest = lowest > 0 ? std::min(lowest, limit) : limit;
        if (at.empty()) return lowest;
        const size_t slash = at.rfind('/');
        at.erase(slash == std::string::npos ? 0 : slash);
    }
}

// Whether the comma-separated `list` holds `name`.
bool Lists(std::string_view list, std::string_view name) {
    for (;;) {
        // The last name has no comma after it; min then turns npos into the list's length.
        const size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == name) return true;
        if (comma == list.size()) return false;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

int64_t WorkerBytes(const y4m::Header& header) {
    // The mark map and the grow map: a byte for each macropixel of each.
    const int64_t maps = int64_t{header.width} * header.height;
    // Filtered in place, 4:2:0 reads its chroma from a copy.
    const int64_t chroma = convert::Is420(header.chroma) ? 2 * header.chroma_bytes() : 0;
    return 2 * header.frame_bytes() + chroma + maps;
}

int WorkersWithin(int wanted, int64_t worker_bytes, int64_t memory) {
    if (memory <= 0 || worker_bytes <= 0) return wanted;
    // With 4000000000 bytes of memory and 300000000 per worker, a quarter is 1000000000 and 3
    // workers fit. One is allowed even when none fits. wanted must be at least 1, since clamp
    // needs its bounds in order.
    return int(std::clamp<int64_t>(memory / 4 / worker_bytes, 1, wanted));
}

int64_t MachineMemory(const std::filesystem::path& proc_cgroup,
                      const std::filesystem::path& cgroup_root) {
    const long pages = sysconf(_SC_PHYS_PAGES), page_bytes = sysconf(_SC_PAGE_SIZE);
    const int64_t physical = pages > 0 && page_bytes > 0 ? int64_t{pages} * page_bytes : 0;
    const int64_t limit = CgroupMemoryLimit(proc_cgroup, cgroup_root);
    if (physical == 0 || limit == 0) return std::max(physical, limit);
    return std::min(physical, limit);
}

int64_t CgroupMemoryLimit(const std::filesystem::path& proc_cgroup,
                          const std::filesystem::path& root) {
    // Lines of "ID:CONTROLLERS:PATH": v2's has no controllers, v1's memory
    // one names "memory" among them.
    std::ifstream in(proc_cgroup);
    int64_t lowest = 0;
    for (std::string line; std::getline(in, line);) {
        // "4:cpu,memory:/job" splits into the controllers "cpu,memory" and the path "/job". Only
        // the first two colons count, so the path may hold more.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string_view controllers =
            std::string_view(line).substr(first + 1, second - first - 1);
        const std::string_view path = std::string_view(line).substr(second + 1);
        const int64_t limit = controllers.empty() ? LowestOnPath(root, path, "memory.max")
                              : Lists(controllers, "memory")
                                  ? LowestOnPath(root / "memory", path, "memory.limit_in_bytes")
                                  : 0;
        if (limit > 0) lowest = lowest > 0 ? std::min(lowest, limit) : limit;
    }
    return lowest;
}

}  // namespace cli
