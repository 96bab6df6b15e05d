// The plain reference's row operations on mark bytes (selection.h's `Ops`),
// which Selection<PlainOps> runs: included by select_plain.cpp and by the
// tests' copy of its stages, each of which compiles its own copy (an
// anonymous namespace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

// Each operation works one byte at a time and keeps no state; the searches and run walks read
// nothing at or past `end`, so they need no padding around a row.
struct PlainOps {
    // An empty range returns `from`, which callers step at most to `end`, so the result still
    // reads as not found.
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
    // With `before` 0 the loop never runs and the result is -1, which Fill turns into a left edge
    // of 0.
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
            // x now rests on a byte that differs or on `end`, so the next search cannot find this
            // run again. For value 1, the bytes 0 1 1 0 1 give visit(1, 2), then visit(4, 4).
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
            // The test is for equality, so `from` must not exceed `end`.
            if (x == end) return;
            const int32_t first = x;
            while (x < end && (row[x] & bit))
                ++x;
            // x is already past the run, so visit may rewrite bytes before x, as CloseRowGaps does
            // when it fills a gap, without changing the runs still to come.
            visit(first, x - 1);
        }
    }
    static int32_t FindSupported(const SelectionFrame& frame, int32_t row, int32_t from,
                                 int32_t end) {
        const ptrdiff_t stride = frame.stride;
        // Rows row - 1 to row + 2 are read without a bounds check; SelectRegions keeps row within
        // 1 .. height - 3.
        const uint8_t* marks = frame.marks + row * stride;
        for (; from < end; ++from) {
            // An earlier spread has already covered this byte, and Fill would drop a seed here at
            // once.
            if (marks[from] & MARK_REPAIR) continue;
            if (marks[from - stride] & marks[from] & marks[from + stride] &
                marks[from + 2 * stride] & MARK_REGION)
                break;
        }
        return from;
    }
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        // The whole byte is replaced, so bits that `value` lacks are lost.
        for (int32_t x = 0; x < count; ++x)
            if (row[x] & bit) row[x] = value;
    }
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        std::memset(row + from, value, size_t(count));
    }
};

}  // namespace
}  // namespace kestrova
