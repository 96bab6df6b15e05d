// The selection stages over plain byte loops: the reference the other
// instruction sets are checked against.
#include <cstring>

#include "markmap/selection.h"

namespace kestrova {

namespace {

struct PlainOps {
    static int32_t FindEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        while (from < end && row[from] != value)
            ++from;
        return from;
    }
    static int32_t FindNotEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        while (from < end && row[from] == value)
            ++from;
        return from;
    }
    static int32_t FindLastNotEqual(const uint8_t* row, int32_t before, uint8_t value) {
        int32_t x = before - 1;
        while (x >= 0 && row[x] == value)
            --x;
        return x;
    }
    template <class Visit>
    static void ForEachRun(const uint8_t* row, int32_t from, int32_t end, uint8_t value,
                           Visit visit) {
        for (int32_t x = FindEqual(row, from, end, value); x < end;
             x = FindEqual(row, x, end, value)) {
            const int32_t first = x;
            x = FindNotEqual(row, x, end, value);
            visit(first, x - 1);
        }
    }
    template <class Visit>
    static void ForEachBitRun(const uint8_t* row, int32_t from, int32_t end, uint8_t bit,
                              Visit visit) {
        int32_t x = from;
        for (;;) {
            while (x < end && !(row[x] & bit))
                ++x;
            if (x == end) return;
            const int32_t first = x;
            while (x < end && (row[x] & bit))
                ++x;
            visit(first, x - 1);
        }
    }
    static int32_t FindSupported(const SelectionFrame& frame, int32_t row, int32_t from,
                                 int32_t end) {
        const ptrdiff_t stride = frame.stride;
        const uint8_t* marks = frame.marks + row * stride;
        for (; from < end; ++from) {
            if (marks[from] & MARK_REPAIR) continue;
            if (marks[from - stride] & marks[from] & marks[from + stride] &
                marks[from + 2 * stride] & MARK_REGION)
                break;
        }
        return from;
    }
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        for (int32_t x = 0; x < count; ++x)
            if (row[x] & bit) row[x] = value;
    }
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        std::memset(row + from, value, size_t(count));
    }
};

}  // namespace

SelectionKernels PlainSelectionTable() {
    return Selection<PlainOps>::Table();
}

SelectionStages PlainSelectionStages() {
    return Selection<PlainOps>::Stages();
}

SelectionKernels SelectionKernelsFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    SelectionKernels kernels = PlainSelectionTable();
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) kernels = sse2::SelectionTable();
    if (level >= CpuLevel::kAvx2) kernels = avx2::SelectionTable();
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) kernels = neon::SelectionTable();
#else
    (void)level;
#endif
    return kernels;
}

SelectionStages SelectionStagesFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    SelectionStages stages = PlainSelectionStages();
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) stages = sse2::StagesTable();
    if (level >= CpuLevel::kAvx2) stages = avx2::StagesTable();
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) stages = neon::StagesTable();
#else
    (void)level;
#endif
    return stages;
}

}  // namespace kestrova
