// The bit-plane selection's stages (markmap/select_bits.h) on their own, for
// an instruction set's Blocks: each makes the planes it reads from the mark
// bytes first and writes what it marks into the bytes. Include it only in an
// instruction set's own stages file (x86/, arm/), which instantiates
// BitStages<Blocks>: everything here has internal linkage, as the filter's
// own copy has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "markmap/select.h"
#include "markmap/select_bits.h"
#include "tests/support/select_stages.h"

namespace testing_support {
namespace {

template <class Blocks>
void MakeRegionPlane(const kestrova::SelectionFrame& frame) {
    const auto region = Blocks::Splat(kestrova::MARK_REGION);
    kestrova::MakePlane(frame, frame.marks, frame.region_bits,
                        [&](const uint8_t* p) { return Blocks::BitBits(p, region); });
}

// The ring fill, each run it marks written into the mark bytes too.
template <class Kind>
void RingFillBytes(kestrova::SelectionFrame& frame, int32_t x, int32_t row) {
    kestrova::RingFill<Kind>(frame, x, row, [&](int32_t y, int32_t first, int32_t count) {
        std::memset(kestrova::Marks(frame, y) + first, Kind::kValue, size_t(count));
    });
}

template <class Blocks>
void GrowRegionStage(kestrova::SelectionFrame& frame, int32_t x, int32_t row) {
    kestrova::MakeGrowBits<Blocks>(frame);
    MakeRegionPlane<Blocks>(frame);
    RingFillBytes<kestrova::Growth>(frame, x, row);
}

// Here the region plane holds the bytes equal to 3, so that a spread takes in
// exactly those.
template <class Blocks>
void SpreadRepairStage(kestrova::SelectionFrame& frame, int32_t x, int32_t row) {
    const auto three = Blocks::Splat(kestrova::kRegionValue);
    const auto repair = Blocks::Splat(kestrova::MARK_REPAIR);
    kestrova::MakePlane(frame, frame.marks, frame.region_bits,
                        [&](const uint8_t* p) { return Blocks::EqualBits(p, three); });
    kestrova::MakePlane(frame, frame.marks, frame.repair_bits,
                        [&](const uint8_t* p) { return Blocks::BitBits(p, repair); });
    RingFillBytes<kestrova::Spread>(frame, x, row);
}

template <class Blocks>
void PushScoreSpansStage(kestrova::SelectionFrame& frame, int32_t x_start, int32_t x_end,
                         int32_t row, int32_t from_row) {
    kestrova::MakeGrowBits<Blocks>(frame);
    kestrova::PushSpans<kestrova::Growth>(frame, x_start, x_end, row, from_row);
}

template <class Blocks>
void CloseRowGapsStage(kestrova::SelectionFrame& frame, int32_t row) {
    constexpr int32_t kBits = kestrova::kBits;
    MakeRegionPlane<Blocks>(frame);
    kestrova::CloseRowGaps(frame, row);
    const auto region = Blocks::Splat(kestrova::MARK_REGION);
    uint8_t* marks = kestrova::Marks(frame, row);
    const uint64_t* bits = kestrova::Plane(frame, frame.region_bits, row);
    for (int32_t word = 0; word < kestrova::Words(frame); ++word) {
        const uint8_t* block = marks + word * kBits;
        if (const uint64_t filled = bits[word] & ~Blocks::BitBits(block, region))
            Blocks::SetWhere(marks + word * kBits, filled, kestrova::kRegionValue);
    }
}

template <class Blocks>
SelectionStages BitStages() {
    return {GrowRegionStage<Blocks>, SpreadRepairStage<Blocks>, PushScoreSpansStage<Blocks>,
            CloseRowGapsStage<Blocks>};
}

}  // namespace
}  // namespace testing_support
