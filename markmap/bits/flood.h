// The fills of the bit-plane selection: a flood a generation at a time that
// gives the span ring's result (ring_fill.h) without its run-by-run walk
// wherever it can tell that the ring loses no run, and the ring fill itself
// elsewhere.
//
// Runs leave the ring in generations: those queued by the runs of
// generation g are generation g + 1, and every run of generation g leaves
// before any of g + 1. So at most P(g) + P(g + 1) runs ever wait, where P(g)
// is the number of runs queued in generation g. A flood covers a generation
// at a time over whole rows of bits and bounds each P(g) from above by the
// runs it would queue: if no bound reaches 1024 what it flooded is the
// ring's result. Otherwise the fill runs through the ring run by run, as the
// plain reference does, and loses what the reference loses.
//
// Include it only in an instruction set's own files: everything here has
// internal linkage, so that each such file compiles its own copy with its
// own flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markmap/bits/planes.h"
#include "markmap/bits/ring_fill.h"
#include "markmap/bits/runs.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

constexpr int32_t kMostWaiting = kSpanRingSize - 1;  // runs the ring tells apart

// The flood a generation at a time, and what tells whether it stands for
// the ring. Scratch (SelectionFrame::fill_bits, fill_rows) is clear
// between fills: the planes all 0, the row stamps other than any stamp
// still to come (they start over before the count wraps).
struct FloodState {
    SelectionFrame& frame;
    uint64_t* const reached;   // entries of this fill so far
    uint64_t* const front[2];  // entries first reached in the current and next generation
    int32_t* const rows[2];    // the rows with front entries, each once
    uint32_t* const stamps;    // per row: the generation whose list holds it
    uint32_t stamp = 0;

    explicit FloodState(SelectionFrame& f)
        : frame(f),
          reached(f.fill_bits),
          front{f.fill_bits + PlaneWords(f), f.fill_bits + 2 * PlaneWords(f)},
          rows{f.fill_rows, f.fill_rows + f.height},
          stamps(reinterpret_cast<uint32_t*>(f.fill_rows + 2 * f.height)) {
        StartStamps();
    }
    void StartStamps() {
        for (int32_t row = 0; row < frame.height; ++row)
            stamps[row] = 0;
        stamp = 0;
    }
    struct WordRange {
        int32_t first, last;
    };
    static size_t PlaneWords(const SelectionFrame& f) {
        return size_t(f.bits_stride) * size_t(f.height);
    }

    // Marks what the ring fill from (x, row) marks; where a flood stands
    // for it, the ring's positions are left at its start.
    template <class Kind>
    void Fill(int32_t x, int32_t row) {
        if (SmallFlood<Kind>(x, row) || Flood<Kind>(x, row))
            frame.ring_read = frame.ring_write = frame.ring;
        else
            RingFill<Kind>(frame, x, row, [](int32_t, int32_t, int32_t) {});
    }

    // The flood of a component that stays inside one word of its rows
    // and within kWindowRows rows around its seed, with its planes on
    // the stack and the rows it reached as bits of a word. It stops
    // without writing anything (false) where the component might leave
    // that window or the ring might lose runs: the flood over whole
    // rows takes over.
    static constexpr int32_t kWindowRows = 64;

    template <class Kind>
    bool SmallFlood(int32_t x, int32_t row) {
        const int32_t words = Words(frame);
        const int32_t height = frame.height;
        const int32_t column = x / kBits;
        const int32_t base = row - kWindowRows / 2;  // the window's first row
        constexpr uint64_t kLow = 1, kHigh = uint64_t{1} << 63;
        // The run of `through` holding `seeds`, or 0 when it goes on
        // into a neighbour word.
        const auto run_of = [&](const auto& qualifying, uint64_t seeds, uint64_t through) {
            const uint64_t run = SpreadUp(seeds, through) | SpreadDown(seeds, through);
            if ((run & kHigh) && column + 1 < words && (qualifying(column + 1) & kLow))
                return uint64_t{0};
            if ((run & kLow) && column > 0 && (qualifying(column - 1) & kHigh)) return uint64_t{0};
            return run;
        };

        uint64_t reach[kWindowRows];
        uint64_t fronts[2][kWindowRows];
        const int32_t seed_at = row - base;
        const auto seed_row = Kind::Qualifying(frame, row);
        const uint64_t seed = uint64_t{1} << (x % kBits);
        const uint64_t seed_run = run_of(seed_row, seed, seed_row(column) | seed);
        if (!seed_run) return false;
        reach[seed_at] = seed_run;
        fronts[0][seed_at] = seed_run;
        fronts[1][seed_at] = 0;
        uint64_t touched = uint64_t{1} << seed_at;  // rows whose planes hold entries
        uint64_t listed = touched;                  // rows of the current generation
        int32_t listed_count = 1;
        int32_t queued = 1;

        for (int32_t generation = 0; listed; ++generation) {
            const int32_t now = generation & 1;
            const int32_t most_queued = listed_count * (kBits / 2) * (generation > 0 ? 3 : 2);
            const bool may_lose_runs = queued + most_queued > kMostWaiting;
            uint64_t next_listed = 0;
            int32_t next_count = 0;
            int32_t next_queued = 0;
            for (uint64_t rows_left = listed; rows_left; rows_left &= rows_left - 1) {
                const int32_t at = __builtin_ctzll(rows_left);
                const uint64_t fresh = fronts[now][at];
                fronts[now][at] = 0;
                const int32_t neighbours[2] = {at - 1, at + 1};
                for (const int32_t to : neighbours) {
                    const int32_t y = base + to;
                    if (y < 0 || y >= height) continue;
                    const auto qualifying = Kind::Qualifying(frame, y);
                    const uint64_t through = qualifying(column);
                    const uint64_t touching = fresh & through;
                    if (!touching) continue;
                    if (to < 0 || to >= kWindowRows) return false;
                    if (may_lose_runs) next_queued += RunStarts(touching, 0);
                    const uint64_t bit = uint64_t{1} << to;
                    if (!(touched & bit)) {
                        touched |= bit;
                        reach[to] = 0;
                        fronts[0][to] = 0;
                        fronts[1][to] = 0;
                    }
                    const uint64_t seeds = touching & ~reach[to] & ~Kind::Bits(frame, y)[column];
                    if (!seeds) continue;
                    const uint64_t run = run_of(qualifying, seeds, through);
                    if (!run) return false;
                    reach[to] |= run;
                    fronts[now ^ 1][to] |= run;
                    if (!(next_listed & bit)) {
                        next_listed |= bit;
                        ++next_count;
                    }
                }
                if (may_lose_runs && generation > 0) next_queued += RunStarts(fresh, 0);
            }
            if (!may_lose_runs) next_queued = most_queued;
            if (queued + next_queued > kMostWaiting) return false;
            queued = next_queued;
            listed = next_listed;
            listed_count = next_count;
        }

        for (uint64_t rows_left = touched; rows_left; rows_left &= rows_left - 1) {
            const int32_t at = __builtin_ctzll(rows_left);
            Kind::Bits(frame, base + at)[column] |= reach[at];
        }
        return true;
    }

    // Marks the component of (x, row) and returns true, or leaves every
    // plane as it was and returns false when the ring might lose runs.
    template <class Kind>
    bool Flood(int32_t x, int32_t row) {
        const int32_t words = Words(frame);
        const int32_t height = frame.height;
        int32_t top = row, bottom = row;  // the rows reached

        // Generation 0: the seed run, widened over qualifying entries.
        const auto seed_row = Kind::Qualifying(frame, row);
        const int32_t right = FindBit<false>(seed_row, x + 1, frame.mask_pitch) - 1;
        const int32_t left = FindLastClear(seed_row, x) + 1;
        SetBits(Plane(frame, reached, row), left, right - left + 1);
        SetBits(Plane(frame, front[0], row), left, right - left + 1);
        WordRange columns{left / kBits, right / kBits};  // the words reached
        rows[0][0] = row;
        int32_t listed = 1;
        int32_t queued = 1;  // in the current generation, at most
        bool fits = true;

        for (int32_t generation = 0; listed > 0; ++generation) {
            const int32_t now = generation & 1;
            if (stamp == ~uint32_t{0}) StartStamps();
            const uint32_t next_stamp = ++stamp;
            int32_t next_listed = 0;
            int32_t next_queued = 0;
            // This generation's entries lie in the words reached so far,
            // where a row holds at most 32 runs a word. Each row queues
            // the runs it touches in both neighbours, and one more per
            // run for the split scan: when even that many fit, the runs
            // need no counting.
            const int32_t most_runs = (kBits / 2) * (columns.last - columns.first + 1);
            const int32_t most_queued = listed * most_runs * (generation > 0 ? 3 : 2);
            const bool may_lose_runs = queued + most_queued > kMostWaiting;
            for (int32_t i = 0; i < listed; ++i) {
                const int32_t y = rows[now][i];
                uint64_t* const fresh = Plane(frame, front[now], y);
                const int32_t neighbours[2] = {y - 1, y + 1};
                for (const int32_t to : neighbours) {
                    if (to < 0 || to >= height) continue;
                    const auto qualifying = Kind::Qualifying(frame, to);
                    const uint64_t* done = Kind::Bits(frame, to);
                    uint64_t* to_reached = Plane(frame, reached, to);
                    uint64_t* to_front = Plane(frame, front[now ^ 1], to);
                    uint64_t before = 0;  // the last word's touching bits
                    bool added = false;
                    const int32_t last = columns.last;
                    for (int32_t word = columns.first; word <= last; ++word) {
                        const uint64_t touching = fresh[word] & qualifying(word);
                        if (may_lose_runs) next_queued += RunStarts(touching, before);
                        before = touching;
                        const uint64_t seeds = touching & ~to_reached[word] & ~done[word];
                        if (!seeds) continue;
                        Reach(qualifying, to_reached, to_front, word, seeds, words, columns);
                        added = true;
                    }
                    if (added && stamps[to] != next_stamp) {
                        stamps[to] = next_stamp;
                        rows[now ^ 1][next_listed++] = to;
                        top = to < top ? to : top;
                        bottom = to > bottom ? to : bottom;
                    }
                }
                // Runs after the first come from a neighbour row, which
                // they scan in two parts: one more run each at most.
                uint64_t before = 0;
                for (int32_t word = columns.first; word <= columns.last; ++word) {
                    if (may_lose_runs && generation > 0)
                        next_queued += RunStarts(fresh[word], before);
                    before = fresh[word];
                    fresh[word] = 0;
                }
            }
            listed = next_listed;
            if (!may_lose_runs) next_queued = most_queued;
            if (queued + next_queued > kMostWaiting) {
                fits = false;
                break;
            }
            queued = next_queued;
        }

        for (int32_t y = top; y <= bottom; ++y) {
            uint64_t* bits = Kind::Bits(frame, y);
            uint64_t* fill = Plane(frame, reached, y);
            uint64_t* fronts[2] = {Plane(frame, front[0], y), Plane(frame, front[1], y)};
            for (int32_t word = columns.first; word <= columns.last; ++word) {
                if (fits) bits[word] |= fill[word];
                fill[word] = 0;
                fronts[0][word] = 0;
                fronts[1][word] = 0;
            }
        }
        return fits;
    }

    // Adds to both planes the runs of qualifying entries of a row that
    // hold `seeds`, which lie in word `word`; runs go on across words,
    // and `columns` takes in the words they reach.
    template <class Word>
    static void Reach(Word qualifying, uint64_t* to_reached, uint64_t* to_front, int32_t word,
                      uint64_t seeds, int32_t words, WordRange& columns) {
        const auto add = [&](int32_t at, uint64_t bits) {
            to_reached[at] |= bits;
            to_front[at] |= bits;
            if (bits && at < columns.first) columns.first = at;
            if (bits && at > columns.last) columns.last = at;
        };
        const uint64_t through = qualifying(word);
        const uint64_t run = SpreadUp(seeds, through) | SpreadDown(seeds, through);
        add(word, run);
        constexpr uint64_t kLow = 1, kHigh = uint64_t{1} << 63;
        for (int32_t at = word + 1, carry = (run & kHigh) != 0; carry && at < words; ++at) {
            const uint64_t bits = qualifying(at);
            const uint64_t reached = bits & kLow ? SpreadUp(kLow, bits) : 0;
            add(at, reached);
            carry = (reached & kHigh) != 0;
        }
        for (int32_t at = word - 1, carry = (run & kLow) != 0; carry && at >= 0; --at) {
            const uint64_t bits = qualifying(at);
            const uint64_t reached = bits & kHigh ? SpreadDown(kHigh, bits) : 0;
            add(at, reached);
            carry = (reached & kLow) != 0;
        }
    }
};

}  // namespace
}  // namespace kestrova
