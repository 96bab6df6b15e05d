// Visits the macropixels of one mark row that carry MARK_REPAIR.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugin/kestrova_core.h"

namespace kestrova {

// Groups of four mark bytes with no repair bit among them are passed over in
// one test; the rest, and the one to three bytes at the row's end, one by one.
template <class Visit>
void ForEachRepairMark(const uint8_t* marks, int32_t count, Visit visit) {
    constexpr uint32_t kRepairInEveryByte = 0x01010101u * MARK_REPAIR;
    int32_t m = 0;
    for (; m + 4 <= count; m += 4) {
        uint32_t group;
        std::memcpy(&group, marks + m, sizeof group);
        if ((group & kRepairInEveryByte) == 0) continue;
        for (int32_t i = m; i < m + 4; ++i)
            if (marks[i] & MARK_REPAIR) visit(i);
    }
    for (; m < count; ++m)
        if (marks[m] & MARK_REPAIR) visit(m);
}

}  // namespace kestrova
