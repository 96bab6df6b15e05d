/*
 * Moves mark map tables to and from flat lists, and runs the region selection on a map, whole or
 * one stage at a time. The lists hold mask_pitch entries for each row with nothing between rows,
 * the layout that FormatMarks takes. SelectionRun gets its kernels and stages for one CPU level,
 * and its calls all go through Run, which carries the ring's read and write positions from one
 * call to the next.
 */
#include "tests/support/maps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/frames.h"

namespace testing_support {

namespace {

// A list shorter than the map is allowed: with a pitch of 4, six entries fill row 0 and the first
// two of row 1, and the rest of the map keeps its values. Entries past the last row are ignored.
template <class RowOf>
void SetRows(const kestrova::MarkMap& map, const std::vector<uint8_t>& entries, RowOf row_of) {
    const int pitch = map.setup().mask_pitch;
    for (int y = 0; y < map.setup().height && size_t(y * pitch) < entries.size(); ++y) {
        const auto first = entries.begin() + y * pitch;
        std::copy(first, first + std::min<ptrdiff_t>(pitch, entries.end() - first), row_of(y));
    }
}

// Rows are fetched one at a time through `row_of`, so the result is packed whatever the distance
// between rows in the map.
template <class RowOf>
std::vector<uint8_t> Rows(const kestrova::MarkMap& map, RowOf row_of) {
    std::vector<uint8_t> entries;
    for (int y = 0; y < map.setup().height; ++y)
        entries.insert(entries.end(), row_of(y), row_of(y) + map.setup().mask_pitch);
    return entries;
}

}  // namespace

kestrova::MarkMapSetup MapSetup(int mask_pitch, int height, int32_t pass1_sq, int32_t pass2_sq) {
    kestrova::MarkMapSetup setup;
    setup.mask_pitch = mask_pitch;
    setup.height = height;
    setup.pass1_sq = pass1_sq;
    setup.pass2_sq = pass2_sq;
    return setup;
}

void SetMarks(kestrova::MarkMap& map, const std::vector<uint8_t>& entries) {
    SetRows(map, entries, [&](int y) { return map.marks(y); });
}

void SetGrow(kestrova::MarkMap& map, const std::vector<uint8_t>& entries) {
    SetRows(map, entries, [&](int y) { return map.grow(y); });
}

std::vector<uint8_t> MarkEntries(const kestrova::MarkMap& map) {
    return Rows(map, [&](int y) { return map.marks(y); });
}

std::vector<uint8_t> GrowEntries(const kestrova::MarkMap& map) {
    return Rows(map, [&](int y) { return map.grow(y); });
}

std::string Marks(const kestrova::MarkMap& map) {
    return FormatMarks(MarkEntries(map).data(), map.setup().mask_pitch, map.setup().height);
}

SelectionRun::SelectionRun(kestrova::MarkMap& map, kestrova::CpuLevel level)
    : map_(map),
      kernels_(kestrova::SelectionKernelsFor(level)),
      stages_(SelectionStagesFor(level)) {}

// The positions are kept as offsets from the ring's start, not as pointers, so they still apply if
// a later Select hands out a frame whose ring lies elsewhere. They are put in place before the
// call and saved after it, so a stage finds the ring as the previous one left it.
template <class Call>
void SelectionRun::Run(Call call) {
    map_.Select([&](kestrova::SelectionFrame& frame) {
        frame.ring_read = frame.ring + read_;
        frame.ring_write = frame.ring + write_;
        call(frame);
        read_ = frame.ring_read - frame.ring;
        write_ = frame.ring_write - frame.ring;
    });
}

// Each level also gives each row's count of selected entries: the marks'.
void SelectionRun::SelectRegions() {
    Run([&](kestrova::SelectionFrame& frame) { kernels_.select_regions(frame); });
    const kestrova::MarkRows marks = map_.mark_rows();
    for (int32_t row = 0; row < marks.height; ++row) {
        const uint8_t* entries = marks.row(row);
        const auto selected = std::count_if(entries, entries + marks.count, [](uint8_t mark) {
            return (mark & kestrova::MARK_REPAIR) != 0;
        });
        // The expectation is not fatal, so every row that differs is reported, not just the first.
        EXPECT_EQ(map_.row_selected()[row], selected) << "selected entries of row " << row;
    }
}

// This and the calls below run a single stage, without the row count check of SelectRegions. Their
// effects add up on the same map and ring, so the order in which a test makes them matters.
void SelectionRun::GrowRegion(int32_t x, int32_t row) {
    Run([&](kestrova::SelectionFrame& frame) { stages_.grow_region(frame, x, row); });
}

void SelectionRun::SpreadRepair(int32_t x, int32_t row) {
    Run([&](kestrova::SelectionFrame& frame) { stages_.spread_repair(frame, x, row); });
}

void SelectionRun::PushScoreSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row) {
    Run([&](kestrova::SelectionFrame& frame) {
        stages_.push_score_spans(frame, x_start, x_end, row, from_row);
    });
}

void SelectionRun::CloseRowGaps(int32_t row) {
    Run([&](kestrova::SelectionFrame& frame) { stages_.close_row_gaps(frame, row); });
}

}  // namespace testing_support
