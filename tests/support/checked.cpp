/*
 * Supplies the CPU levels, the seed and the random buffers with which kernels are checked. The
 * seed is chosen once per process, so all the checks of a run share it and one printed number is
 * enough to repeat them.
 */
#include "tests/support/checked.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

std::vector<kestrova::CpuLevel> FastLevels() {
    const kestrova::CpuLevel detected = kestrova::DetectCpuLevel();
    std::vector<kestrova::CpuLevel> levels;
    static bool reported = false;
    for (const kestrova::CpuLevel level : kestrova::kCpuLadder) {
        if (level == kestrova::CpuLevel::kPlain) continue;
        // Relies on the enumerators of CpuLevel rising with the ladder.
        if (level <= detected) {
            levels.push_back(level);
        } else if (!reported) {
            std::fprintf(stderr, "this CPU does not run %s: its kernels are not checked\n",
                         kestrova::CpuLevelName(level));
        }
    }
    // Set only after the loop, so that the first call names every level left out.
    reported = true;
    return levels;
}

std::vector<kestrova::CpuLevel> AllLevels() {
    std::vector<kestrova::CpuLevel> levels = FastLevels();
    levels.insert(levels.begin(), kestrova::CpuLevel::kPlain);
    return levels;
}

uint32_t CheckSeed() {
    static const uint32_t seed = [] {
        if (const char* given = std::getenv("KESTROVA_CHECK_SEED"))
            return uint32_t(std::stoul(given));
        return uint32_t(std::random_device{}());
    }();
    return seed;
}

std::string Where(uint32_t seed, kestrova::CpuLevel level) {
    return "seed " + std::to_string(seed) + ", level " + kestrova::CpuLevelName(level);
}

std::vector<uint8_t> RandomRows(std::mt19937& random, int rows, int stride) {
    std::vector<uint8_t> bytes(size_t(rows) * size_t(stride));
    for (uint8_t& byte : bytes)
        byte = RandomByte(random);
    return bytes;
}

// For rows of 16 bytes this gives 16, or 17 to 23, or one of 48, 49, 80, 81, 112 and 113.
int RandomStride(std::mt19937& random, int row_bytes) {
    switch (random() % 3) {
        case 0:
            return row_bytes;
        case 1:
            return row_bytes + 1 + int(random() % 7);
        default:
            return row_bytes + 32 * int(1 + random() % 3) + int(random() % 2);
    }
}

}  // namespace testing_support
