// The selection stages over plain byte loops: the reference the other
// instruction sets are checked against.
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
    static int32_t FindBit(const uint8_t* row, int32_t from, int32_t end, uint8_t bit) {
        while (from < end && !(row[from] & bit))
            ++from;
        return from;
    }
    static int32_t FindNoBit(const uint8_t* row, int32_t from, int32_t end, uint8_t bit) {
        while (from < end && (row[from] & bit))
            ++from;
        return from;
    }
    static int32_t FindSupported(const uint8_t* row, ptrdiff_t stride, int32_t from, int32_t end) {
        for (; from < end; ++from) {
            if (row[from] & MARK_REPAIR) continue;
            if (row[from - stride] & row[from] & row[from + stride] & row[from + 2 * stride] &
                MARK_REGION)
                break;
        }
        return from;
    }
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        for (int32_t x = 0; x < count; ++x)
            if (row[x] & bit) row[x] = value;
    }
};

}  // namespace

SelectionKernels PlainSelectionTable() {
    return Selection<PlainOps>::Table();
}

SelectionKernels SelectionKernelsFor(CpuLevel level) {
    SelectionKernels kernels = PlainSelectionTable();
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) kernels = sse2::SelectionTable();
    if (level >= CpuLevel::kAvx2) kernels = avx2::SelectionTable();
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace kestrova
