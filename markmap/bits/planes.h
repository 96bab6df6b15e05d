// The selection's bit planes (SelectionFrame::grow_bits, region_bits,
// repair_bits): one bit per map entry, kBits to a word, bits_stride words
// per row, bits past a row's mask_pitch entries 0; made from the mark bytes
// and written back into them 64 bytes at a time by an instruction set's
// `Blocks` (select_bits.h).
//
// Include it only in an instruction set's own files: everything here has
// internal linkage, so that each such file compiles its own copy with its
// own flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

constexpr int32_t kBits = kEntriesPerWord;

// Without a popcount instruction, which no level here requires.
inline int32_t CountBits(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return int32_t((bits * 0x0101010101010101) >> 56);
}

// The words of a row that hold entries.
inline int32_t Words(const SelectionFrame& frame) {
    return (frame.mask_pitch + kBits - 1) / kBits;
}
inline size_t PlaneBytes(const SelectionFrame& frame) {
    return sizeof(uint64_t) * size_t(frame.bits_stride) * size_t(frame.height);
}
inline uint8_t* Marks(const SelectionFrame& frame, int32_t row) {
    return frame.marks + row * frame.stride;
}
inline uint64_t* Plane(const SelectionFrame& frame, uint64_t* plane, int32_t row) {
    return plane + ptrdiff_t{row} * frame.bits_stride;
}
inline void ClearPlane(const SelectionFrame& frame, uint64_t* plane) {
    std::memset(plane, 0, PlaneBytes(frame));
}

// One plane word per 64 bytes of each row of `map`, where `test` holds.
template <class Test>
void MakePlane(const SelectionFrame& frame, const uint8_t* map, uint64_t* plane, Test test) {
    const int32_t words = Words(frame);
    for (int32_t row = 0; row < frame.height; ++row) {
        const uint8_t* bytes = map + row * frame.stride;
        uint64_t* bits = Plane(frame, plane, row);
        for (int32_t word = 0; word < words; ++word)
            bits[word] = test(bytes + word * kBits);
    }
}

template <class Blocks>
void MakeGrowBits(const SelectionFrame& frame) {
    const auto one = Blocks::Splat(1);
    MakePlane(frame, frame.grow, frame.grow_bits,
              [&](const uint8_t* p) { return Blocks::EqualBits(p, one); });
}

// Region entries become 3, repair entries 7; the others keep their byte.
template <class Blocks>
void WriteMarks(const SelectionFrame& frame) {
    const int32_t words = Words(frame);
    for (int32_t row = 0; row < frame.height; ++row) {
        uint8_t* marks = Marks(frame, row);
        const uint64_t* region = Plane(frame, frame.region_bits, row);
        const uint64_t* repair = Plane(frame, frame.repair_bits, row);
        int32_t selected = 0;
        for (int32_t word = 0; word < words; ++word) {
            if (region[word]) Blocks::SetWhere(marks + word * kBits, region[word], kRegionValue);
            if (repair[word]) {
                Blocks::SetWhere(marks + word * kBits, repair[word], kRepairValue);
                selected += CountBits(repair[word]);
            }
        }
        frame.row_selected[row] = selected;
    }
}

}  // namespace
}  // namespace kestrova
