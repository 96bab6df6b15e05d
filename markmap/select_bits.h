// The selection stages over bit planes, written once for the vector
// instruction sets. Include it only in an instruction set's own file, which
// supplies its block tests and stores as `Blocks`, a type of its own
// anonymous namespace, so that every function here is instantiated for that
// set alone and compiled with its flags only:
//   Blocks::Splat(byte)              the byte in every lane;
//   Blocks::EqualBits(p, v)          bit i set where byte p[i] == v, i < 64;
//   Blocks::BitBits(p, b)            bit i set where p[i] holds every bit of b;
//   Blocks::SetWhere(p, bits, value) byte p[i] becomes value where bit i of
//                                    bits is set, i < 64;
//   Blocks::Set(row, from, count, value)
//                                    bytes from .. from + count - 1 become
//                                    value (count >= 1).
// The 64 bytes from p are read and written back whole: callers stay inside
// the maps' padding and slack (see SelectionFrame).
//
// The pipeline works on planes of one bit per entry, 64 to a word,
// bits_stride words per row, and writes the mark bytes once at its end:
//   grow_bits    the grow map;
//   region_bits  MARK_REGION;
//   repair_bits  MARK_REPAIR.
// Bits past a row's mask_pitch entries are 0.
//
// A fill through the span ring marks whole runs of qualifying entries, so
// the entries that carry its bit when it starts lie in whole runs too, and a
// run it queues into them is dropped: they are walls. For as long as fewer
// than 1024 runs wait at any time, the fill therefore marks what connects to
// its seed, four-way, through qualifying entries outside the walls. Runs
// leave the ring in generations: those queued by the runs of generation g
// are generation g + 1, and every run of generation g leaves before any of
// g + 1. So at most P(g) + P(g + 1) runs ever wait, where P(g) is the number
// of runs queued in generation g. A fill first floods a generation at a time
// over whole rows of bits and bounds each P(g) from above by the runs it
// would queue: if no bound reaches 1024 what it flooded is the ring's result.
// Otherwise the fill runs through the ring run by run, as the plain
// reference does, and loses what the reference loses.
#pragma once

#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {

template <class Blocks>
class BitSelection {
  public:
    static constexpr SelectionKernels Table() { return {SelectRegions}; }
    static constexpr SelectionStages Stages() {
        return {GrowRegionStage, SpreadRepairStage, PushScoreSpansStage, CloseRowGapsStage};
    }

    static void SelectRegions(SelectionFrame& frame) {
        const int32_t height = frame.height;
        const int32_t words = Words(frame);
        ClearPlane(frame, frame.region_bits);
        ClearPlane(frame, frame.repair_bits);
        FloodState flood{frame};

        if (frame.hysteresis) {
            MakeGrowBits(frame);
            // A byte equal to 1 is a seed that no earlier growth took in: its
            // region bit is clear. A growth only ever takes seeds in.
            const auto seed = Blocks::Splat(MARK_SEED);
            for (int32_t row = 1; row <= height - 2; ++row) {
                const uint8_t* marks = Marks(frame, row);
                const uint64_t* region = Plane(frame, frame.region_bits, row);
                for (int32_t word = 0; word < words; ++word) {
                    uint64_t seeds = Blocks::EqualBits(marks + word * kBits, seed) & ~region[word];
                    while (seeds) {
                        flood.template Fill<Growth>(word * kBits + __builtin_ctzll(seeds), row);
                        seeds &= (seeds - 1) & ~region[word];
                    }
                }
            }
        } else {
            const auto seed = Blocks::Splat(MARK_SEED);
            MakePlane(frame, frame.marks, frame.region_bits,
                      [&](const uint8_t* p) { return Blocks::BitBits(p, seed); });
        }

        for (int32_t row = 0; row < height; ++row)
            CloseRowGaps(frame, row);

        if (!frame.hysteresis && frame.checkmode) {
            std::memcpy(frame.repair_bits, frame.region_bits, PlaneBytes(frame));
            WriteMarks(frame);
            return;
        }

        // Vertical support: region bits in four consecutive rows of one
        // column, one above the tested row and two below, select the whole
        // region. Spreads change only repair bits, read afresh after each.
        const ptrdiff_t next = frame.bits_stride;
        for (int32_t row = 1; row <= height - 3; ++row) {
            const uint64_t* above = Plane(frame, frame.region_bits, row - 1);
            const uint64_t* repair = Plane(frame, frame.repair_bits, row);
            for (int32_t word = 0; word < words; ++word) {
                uint64_t supported = above[word] & above[word + next] & above[word + 2 * next] &
                                     above[word + 3 * next] & ~repair[word];
                while (supported) {
                    flood.template Fill<Spread>(word * kBits + __builtin_ctzll(supported), row);
                    supported &= (supported - 1) & ~repair[word];
                }
            }
        }
        WriteMarks(frame);
    }

  private:
    static constexpr int32_t kBits = kEntriesPerWord;
    static constexpr int32_t kMostWaiting = kSpanRingSize - 1;  // runs the ring tells apart
    // A row's words, at most: the size of CloseRowGaps' two arrays on the
    // stack, which must hold every word of the widest row and stay small.
    static constexpr int32_t kMaxWords = kMaxMacropixelsPerRow / kBits;
    static_assert(kMaxMacropixelsPerRow % kBits == 0, "the widest row fills kMaxWords words");
    static_assert(2 * sizeof(uint64_t) * kMaxWords <= 16384, "CloseRowGaps' arrays fit the stack");

    static int32_t Words(const SelectionFrame& frame) {
        return (frame.mask_pitch + kBits - 1) / kBits;
    }
    static size_t PlaneBytes(const SelectionFrame& frame) {
        return sizeof(uint64_t) * size_t(frame.bits_stride) * size_t(frame.height);
    }
    static uint8_t* Marks(const SelectionFrame& frame, int32_t row) {
        return frame.marks + row * frame.stride;
    }
    static uint64_t* Plane(const SelectionFrame& frame, uint64_t* plane, int32_t row) {
        return plane + ptrdiff_t{row} * frame.bits_stride;
    }
    static void ClearPlane(const SelectionFrame& frame, uint64_t* plane) {
        std::memset(plane, 0, PlaneBytes(frame));
    }
    // One plane word per 64 bytes of each row of `map`, where `test` holds.
    template <class Test>
    static void MakePlane(const SelectionFrame& frame, const uint8_t* map, uint64_t* plane,
                          Test test) {
        const int32_t words = Words(frame);
        for (int32_t row = 0; row < frame.height; ++row) {
            const uint8_t* bytes = map + row * frame.stride;
            uint64_t* bits = Plane(frame, plane, row);
            for (int32_t word = 0; word < words; ++word)
                bits[word] = test(bytes + word * kBits);
        }
    }
    static void MakeGrowBits(const SelectionFrame& frame) {
        const auto one = Blocks::Splat(1);
        MakePlane(frame, frame.grow, frame.grow_bits,
                  [&](const uint8_t* p) { return Blocks::EqualBits(p, one); });
    }
    // Region entries become 3, repair entries 7; the others keep their byte.
    static void WriteMarks(const SelectionFrame& frame) {
        const int32_t words = Words(frame);
        for (int32_t row = 0; row < frame.height; ++row) {
            uint8_t* marks = Marks(frame, row);
            const uint64_t* region = Plane(frame, frame.region_bits, row);
            const uint64_t* repair = Plane(frame, frame.repair_bits, row);
            for (int32_t word = 0; word < words; ++word) {
                if (region[word])
                    Blocks::SetWhere(marks + word * kBits, region[word], kRegionValue);
                if (repair[word])
                    Blocks::SetWhere(marks + word * kBits, repair[word], kRepairValue);
            }
        }
    }

    // Bit x of a row of a plane.
    static bool Bit(const uint64_t* bits, int32_t x) {
        return (bits[x / kBits] >> (x % kBits)) & 1;
    }
    // Sets bits from .. from + count - 1 (count >= 1).
    static void SetBits(uint64_t* bits, int32_t from, int32_t count) {
        const int32_t end = from + count;
        for (int32_t x = from; x < end;) {
            const int32_t shift = x % kBits;
            const int32_t n = end - x < kBits - shift ? end - x : kBits - shift;
            const uint64_t ones = n == kBits ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
            bits[x / kBits] |= ones << shift;
            x += n;
        }
    }
    // The maximal runs that start in `bits`, a word of a row whose previous
    // word is `before`.
    static int32_t RunStarts(uint64_t bits, uint64_t before) {
        return CountBits(bits & ~(bits << 1 | before >> 63));
    }
    // Without a popcount instruction, which no level here requires.
    static int32_t CountBits(uint64_t bits) {
        bits -= (bits >> 1) & 0x5555555555555555;
        bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
        bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
        return int32_t((bits * 0x0101010101010101) >> 56);
    }
    // `seeds` and the bits of `through` that connect to them downward (to
    // lower bits) inside the word; seeds lie in `through`.
    static uint64_t SpreadDown(uint64_t seeds, uint64_t through) {
        seeds |= through & (seeds >> 1);
        through &= through >> 1;
        seeds |= through & (seeds >> 2);
        through &= through >> 2;
        seeds |= through & (seeds >> 4);
        through &= through >> 4;
        seeds |= through & (seeds >> 8);
        through &= through >> 8;
        seeds |= through & (seeds >> 16);
        through &= through >> 16;
        return seeds | (through & (seeds >> 32));
    }
    // The same upward: the carry of the addition runs through each run of
    // `through` from its lowest seed to its top.
    static uint64_t SpreadUp(uint64_t seeds, uint64_t through) {
        return (through & ~(through + seeds)) | seeds;
    }

    // Searches over a row's qualifying bits, which `word(i)` gives for word i.
    // The first x in [from, end) whose bit is `set`, else end.
    template <bool set, class Word>
    [[gnu::always_inline]] static int32_t FindBit(Word word, int32_t from, int32_t end) {
        for (int32_t x = from; x < end;) {
            const uint64_t w = set ? word(x / kBits) : ~word(x / kBits);
            if (const uint64_t ahead = w >> (x % kBits)) {
                const int32_t found = x + __builtin_ctzll(ahead);
                return found < end ? found : end;
            }
            x = (x / kBits + 1) * kBits;
        }
        return end;
    }
    // The last x in [0, before) whose bit is clear, else -1.
    template <class Word>
    [[gnu::always_inline]] static int32_t FindLastClear(Word word, int32_t before) {
        for (int32_t x = before - 1; x >= 0;) {
            if (const uint64_t behind = ~word(x / kBits) << (kBits - 1 - x % kBits))
                return x - __builtin_clzll(behind);
            x = x / kBits * kBits - 1;
        }
        return -1;
    }
    // visit(first, last) for each maximal run of set bits inside [from, end),
    // left to right, cut at the ends.
    template <class Word, class Visit>
    [[gnu::always_inline]] static void ForEachRun(Word word, int32_t from, int32_t end,
                                                  Visit visit) {
        for (int32_t x = FindBit<true>(word, from, end); x < end; x = FindBit<true>(word, x, end)) {
            const int32_t first = x;
            x = FindBit<false>(word, x, end);
            visit(first, x - 1);
        }
    }

    // What tells the two fills apart.
    //   Qualifying(row): word getter of the row's entries that runs are made of;
    //   Bits(row): the row of the plane of the fill's bit;
    //   Value: the fill's mark value.
    // Growth runs are made of grow bits whatever their marks; a spread takes
    // in the bytes equal to 3, region entries without the repair bit, and
    // every entry it reaches has its region bit already.
    struct Growth {
        static auto Qualifying(const SelectionFrame& frame, int32_t row) {
            const uint64_t* grow = Plane(frame, frame.grow_bits, row);
            return [grow](int32_t word) { return grow[word]; };
        }
        static uint64_t* Bits(const SelectionFrame& frame, int32_t row) {
            return Plane(frame, frame.region_bits, row);
        }
        static constexpr uint8_t kValue = kRegionValue;
    };
    struct Spread {
        static auto Qualifying(const SelectionFrame& frame, int32_t row) {
            const uint64_t* region = Plane(frame, frame.region_bits, row);
            const uint64_t* repair = Plane(frame, frame.repair_bits, row);
            return [region, repair](int32_t word) { return region[word] & ~repair[word]; };
        }
        static uint64_t* Bits(const SelectionFrame& frame, int32_t row) {
            return Plane(frame, frame.repair_bits, row);
        }
        static constexpr uint8_t kValue = kRepairValue;
    };

    static void Advance(const SelectionFrame& frame, Span*& position) {
        if (++position == frame.ring + kSpanRingSize) position = frame.ring;
    }

    // Queues every maximal run of qualifying entries in x_start .. x_end of
    // `row`, left to right. Nothing compares the write position with the read
    // position: past 1023 waiting runs the oldest are overwritten.
    template <class Kind>
    static void PushSpans(SelectionFrame& frame, int32_t x_start, int32_t x_end, int32_t row,
                          int32_t from_row) {
        if (x_start > x_end) return;
        ForEachRun(
            Kind::Qualifying(frame, row), x_start, x_end + 1, [&](int32_t first, int32_t last) {
                *frame.ring_write = Span{static_cast<int16_t>(first), static_cast<int16_t>(last),
                                         static_cast<int16_t>(row), static_cast<int16_t>(from_row)};
                Advance(frame, frame.ring_write);
            });
    }

    // The scan-line fill through the span ring, run by run: the seed run
    // first, then every run the ring holds, until it reads as empty. A run
    // whose first entry already carries the fill's bit is dropped whole.
    // With write_bytes the marked runs are written into the mark bytes too.
    template <class Kind, bool write_bytes>
    static void RingFill(SelectionFrame& frame, int32_t x, int32_t row) {
        Span* const ring = frame.ring;
        ring[0] = Span{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(row),
                       static_cast<int16_t>(row)};
        frame.ring_read = ring;
        frame.ring_write = ring + 1;
        const int32_t count = frame.mask_pitch;

        do {
            const Span run = *frame.ring_read;
            Advance(frame, frame.ring_read);
            uint64_t* const bits = Kind::Bits(frame, run.row);
            if (Bit(bits, run.x_first)) continue;

            // The run's own entries are not tested again: the seed is
            // marked whatever it holds.
            const auto qualifying = Kind::Qualifying(frame, run.row);
            const int32_t right = FindBit<false>(qualifying, run.x_last + 1, count) - 1;
            const int32_t left = FindLastClear(qualifying, run.x_first) + 1;
            SetBits(bits, left, right - left + 1);
            if (write_bytes)
                Blocks::Set(Marks(frame, run.row), left, right - left + 1, Kind::kValue);

            // In the row the run came from, its parent has just covered
            // x_first .. x_last: scan only the parts of the widened run
            // outside it. The row above goes first.
            const int32_t scan_rows[2] = {run.row - 1, run.row + 1};
            for (const int32_t scan_row : scan_rows) {
                if (scan_row < 0 || scan_row >= frame.height) continue;
                if (run.from_row == scan_row) {
                    PushSpans<Kind>(frame, left, run.x_first - 1, scan_row, run.row);
                    PushSpans<Kind>(frame, run.x_last + 1, right, scan_row, run.row);
                } else {
                    PushSpans<Kind>(frame, left, right, scan_row, run.row);
                }
            }
        } while (frame.ring_read != frame.ring_write);
    }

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

        template <class Kind>
        void Fill(int32_t x, int32_t row) {
            if (SmallFlood<Kind>(x, row) || Flood<Kind>(x, row))
                frame.ring_read = frame.ring_write = frame.ring;
            else
                RingFill<Kind, false>(frame, x, row);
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
                if ((run & kLow) && column > 0 && (qualifying(column - 1) & kHigh))
                    return uint64_t{0};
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
                const bool count = queued + most_queued > kMostWaiting;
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
                        if (count) next_queued += RunStarts(touching, 0);
                        const uint64_t bit = uint64_t{1} << to;
                        if (!(touched & bit)) {
                            touched |= bit;
                            reach[to] = 0;
                            fronts[0][to] = 0;
                            fronts[1][to] = 0;
                        }
                        const uint64_t seeds =
                            touching & ~reach[to] & ~Kind::Bits(frame, y)[column];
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
                    if (count && generation > 0) next_queued += RunStarts(fresh, 0);
                }
                if (!count) next_queued = most_queued;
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
                const bool count = queued + most_queued > kMostWaiting;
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
                            if (count) next_queued += RunStarts(touching, before);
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
                        if (count && generation > 0) next_queued += RunStarts(fresh[word], before);
                        before = fresh[word];
                        fresh[word] = 0;
                    }
                }
                listed = next_listed;
                if (!count) next_queued = most_queued;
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

    // Fills a run of 1 .. w non-region entries that ends at a region entry or
    // at the row's end; a run before the first region entry is never filled.
    // All of a row's gaps at once, as the row was: a gap starts at a
    // non-region entry just after a region entry, and is short when no w + 1
    // entries from its start are all gaps (the row's end counts as region).
    static void CloseRowGaps(SelectionFrame& frame, int32_t row) {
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
    // Gaps of at most w < 64 entries, a word at a time: an entry is filled
    // when a region entry lies i before it and another (or the row's end) j
    // after it, with i + j <= w + 1. Only words with region entries in them
    // or just before them can hold such an entry.
    static void CloseShortGaps(uint64_t* region, int32_t words, int32_t tail, int32_t w) {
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
    static void AndShiftedDown(uint64_t* bits, int32_t words, int64_t step) {
        const int64_t skip = step / kBits;
        const int32_t shift = int32_t(step % kBits);
        for (int32_t word = 0; word < words; ++word) {
            const int64_t from = word + skip;
            const uint64_t low = from < words ? bits[from] : 0;
            const uint64_t high = from + 1 < words ? bits[from + 1] : 0;
            bits[word] &= shift ? low >> shift | high << (kBits - shift) : low;
        }
    }

    // The stages on their own, as the tests run them on maps whose planes
    // are not made: each makes the planes it reads from the bytes first and
    // writes what it marks into the bytes.
    static void MakeRegionPlane(const SelectionFrame& frame) {
        const auto region = Blocks::Splat(MARK_REGION);
        MakePlane(frame, frame.marks, frame.region_bits,
                  [&](const uint8_t* p) { return Blocks::BitBits(p, region); });
    }
    static void GrowRegionStage(SelectionFrame& frame, int32_t x, int32_t row) {
        MakeGrowBits(frame);
        MakeRegionPlane(frame);
        RingFill<Growth, true>(frame, x, row);
    }
    // Here the region plane holds the bytes equal to 3, so that a spread
    // takes in exactly those.
    static void SpreadRepairStage(SelectionFrame& frame, int32_t x, int32_t row) {
        const auto three = Blocks::Splat(kRegionValue);
        const auto repair = Blocks::Splat(MARK_REPAIR);
        MakePlane(frame, frame.marks, frame.region_bits,
                  [&](const uint8_t* p) { return Blocks::EqualBits(p, three); });
        MakePlane(frame, frame.marks, frame.repair_bits,
                  [&](const uint8_t* p) { return Blocks::BitBits(p, repair); });
        RingFill<Spread, true>(frame, x, row);
    }
    static void PushScoreSpansStage(SelectionFrame& frame, int32_t x_start, int32_t x_end,
                                    int32_t row, int32_t from_row) {
        MakeGrowBits(frame);
        PushSpans<Growth>(frame, x_start, x_end, row, from_row);
    }
    static void CloseRowGapsStage(SelectionFrame& frame, int32_t row) {
        MakeRegionPlane(frame);
        CloseRowGaps(frame, row);
        const auto region = Blocks::Splat(MARK_REGION);
        uint8_t* marks = Marks(frame, row);
        const uint64_t* bits = Plane(frame, frame.region_bits, row);
        for (int32_t word = 0; word < Words(frame); ++word) {
            const uint8_t* block = marks + word * kBits;
            if (const uint64_t filled = bits[word] & ~Blocks::BitBits(block, region))
                Blocks::SetWhere(marks + word * kBits, filled, kRegionValue);
        }
    }
};

}  // namespace kestrova
