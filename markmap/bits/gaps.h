// Gap closing in the region plane (planes.h): each row's short runs of
// non-region entries filled, as the plain reference fills them in the mark
// bytes (selection.h's CloseRowGaps), a word at a time.
//
// Include it only in an instruction set's own files: everything here has
// internal linkage, so that each such file compiles its own copy with its
// own flags.
#pragma once

#include <cstdint>

#include "markmap/bits/planes.h"
#include "markmap/bits/runs.h"
#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

// A row's words, at most: the size of CloseRowGaps' two arrays on the
// stack, which must hold every word of the widest row and stay small.
constexpr int32_t kMaxWords = kMaxMacropixelsPerRow / kBits;
static_assert(kMaxMacropixelsPerRow % kBits == 0, "the widest row fills kMaxWords words");
static_assert(2 * sizeof(uint64_t) * kMaxWords <= 16384, "CloseRowGaps' arrays fit the stack");

// Gaps of at most w < 64 entries, a word at a time: an entry is filled
// when a region entry lies i before it and another (or the row's end) j
// after it, with i + j <= w + 1. Only words with region entries in them
// or just before them can hold such an entry.
inline void CloseShortGaps(uint64_t* region, int32_t words, int32_t tail, int32_t w) {
    // The row's end counts as region: the bits past it, and past the
    // last word.
    const auto closed = [&](int32_t word) {
        if (word >= words) return ~uint64_t{0};
        const uint64_t beyond = word == words - 1 && tail ? ~uint64_t{0} << tail : 0;
        return region[word] | beyond;
    };
    uint64_t before = 0;  // the last word as it was
    for (int32_t word = 0; word < words; ++word) {
        const uint64_t bits = region[word];
        const uint64_t previous = before;
        before = bits;
        if (!(bits | previous)) continue;
        const uint64_t here = closed(word);
        const uint64_t next = closed(word + 1);
        uint64_t after = 0;  // a region entry 1 .. j after
        uint64_t filled = 0;
        for (int32_t j = 1; j <= w; ++j) {
            after |= here >> j | next << (kBits - j);
            const int32_t i = w + 1 - j;
            filled |= (bits << i | previous >> (kBits - i)) & after;
        }
        region[word] = bits | (filled & ~here);
    }
}

// bits &= bits >> step over a row of `words` words; beyond the row reads
// as 0.
inline void AndShiftedDown(uint64_t* bits, int32_t words, int64_t step) {
    const int64_t skip = step / kBits;
    const int32_t shift = int32_t(step % kBits);
    for (int32_t word = 0; word < words; ++word) {
        const int64_t from = word + skip;
        const uint64_t low = from < words ? bits[from] : 0;
        const uint64_t high = from + 1 < words ? bits[from + 1] : 0;
        bits[word] &= shift ? low >> shift | high << (kBits - shift) : low;
    }
}

// Fills a run of 1 .. w non-region entries that ends at a region entry or
// at the row's end; a run before the first region entry is never filled.
// All of a row's gaps at once, as the row was: a gap starts at a
// non-region entry just after a region entry, and is short when no w + 1
// entries from its start are all gaps (the row's end counts as region).
inline void CloseRowGaps(SelectionFrame& frame, int32_t row) {
    const int32_t w = frame.w;
    const int32_t words = Words(frame);
    uint64_t* const region = Plane(frame, frame.region_bits, row);
    if (w <= 0) return;
    const int32_t tail = frame.mask_pitch % kBits;
    if (w < kBits) {
        CloseShortGaps(region, words, tail, w);
        return;
    }
    uint64_t any = 0;
    for (int32_t word = 0; word < words; ++word)
        any |= region[word];
    if (!any) return;

    // gaps: 1 at non-region entries inside the row, kept whole in
    // `open`; long: where w + 1 gap entries start, eroded in place.
    uint64_t open[kMaxWords];
    uint64_t long_gaps[kMaxWords];
    for (int32_t word = 0; word < words; ++word) {
        const uint64_t inside =
            word == words - 1 && tail ? (uint64_t{1} << tail) - 1 : ~uint64_t{0};
        open[word] = ~region[word] & inside;
        long_gaps[word] = open[word];
    }
    const int64_t length = int64_t{w} + 1;
    for (int64_t have = 1; have < length;) {
        const int64_t step = have * 2 <= length ? have : length - have;
        AndShiftedDown(long_gaps, words, step);
        have += step;
    }

    // Each short gap filled upward from its start to the region entry
    // (or the row's end) that closes it; a gap may go on into the next
    // word.
    uint64_t carry = 0;
    for (int32_t word = 0; word < words; ++word) {
        const uint64_t below = word > 0 ? region[word - 1] >> 63 : 0;
        const uint64_t starts = open[word] & (region[word] << 1 | below) & ~long_gaps[word];
        const uint64_t seeds = (starts | carry) & open[word];
        const uint64_t filled = seeds ? SpreadUp(seeds, open[word]) : 0;
        carry = filled >> 63;
        region[word] |= filled;
    }
}

}  // namespace
}  // namespace kestrova
