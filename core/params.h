// The filter's four parameters, and the one table of their names, defaults,
// ranges and descriptions that every front end takes them from: the script
// function's signature is checked against it, and the command's help, the
// element's properties and the list in docs/module.md are made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova {

enum class ParamType { kInt, kBool };

// A threshold acts through its square, a 32-bit value: this is the largest
// whose square fits.
inline constexpr int32_t kMaxThreshold = 46340;
// The widest gap worth closing: the longest row, in macropixels.
inline constexpr int32_t kMaxGap = 32768;

struct ParamInfo {
    const char* name;  // in the script function, the command and the element
    ParamType type;
    int32_t default_value;  // a bool's is 0 or 1
    // The values that mean something. The filter takes any 32-bit value, and
    // every value outside acts as one inside does: a negative threshold as
    // its magnitude, a larger one as kMaxThreshold (no comb score comes near
    // either square), a negative gap as 0, a wider one as the longest row.
    int32_t minimum;
    int32_t maximum;
    const char* description;  // one line of plain text, without a final stop
    // For someone tuning the picture (the element's property blurbs): what
    // raising or lowering the value does. Sentences, without a final stop.
    const char* effect;
};

// In the order of the script function's arguments.
enum class Param { kPass1, kPass2, kW, kCheckmode };

inline constexpr std::array<ParamInfo, 4> kParams{{
    {"pass1", ParamType::kInt, 48, 0, kMaxThreshold,
     "seed threshold: a macropixel whose comb score is above pass1 squared starts a comb "
     "region",
     "Seed threshold: a comb region starts (a seed) where the comb score is above its square. "
     "Lower it when comb is left in the picture; raise it when still detail (fine stripes, "
     "text, sharp edges) is softened"},
    {"pass2", ParamType::kInt, 34, 0, kMaxThreshold,
     "region threshold: regions grow over macropixels whose comb score is above pass2 squared; "
     "0 takes every seed as a region by itself",
     "Region threshold: comb regions grow from their seeds over comb scores above its square. "
     "Lower it to repair further around strong comb; raise it to keep repairs close to it. 0 "
     "takes every seed as a region by itself"},
    {"w", ParamType::kInt, 4, 0, kMaxGap,
     "horizontal gaps of up to w macropixels inside a row are closed",
     "Gaps of up to this many macropixels (pairs of pixels) inside a row of a comb region are "
     "repaired with it. Raise it when repairs break into short pieces along a row; lower it "
     "when they bridge still areas between moving ones. 0 closes none"},
    {"checkmode", ParamType::kBool, 0, 0, 1,
     "paint the selection into the chroma instead of repairing it",
     "Show what would be repaired instead of repairing it: from the third row down the chroma "
     "is painted neutral grey, and tinted where the picture would be repaired; the luma is "
     "left as it is"},
}};

constexpr const ParamInfo& InfoOf(Param param) {
    return kParams[size_t(param)];
}

struct FilterParams {
    int32_t pass1 = InfoOf(Param::kPass1).default_value;
    int32_t pass2 = InfoOf(Param::kPass2).default_value;
    int32_t w = InfoOf(Param::kW).default_value;
    bool checkmode = InfoOf(Param::kCheckmode).default_value != 0;

    // Entry `index` of kParams, for code that walks the table; a bool reads
    // as 0 or 1 and is set by any value other than 0.
    int32_t Get(size_t index) const;
    void Set(size_t index, int32_t value);

    friend bool operator==(const FilterParams&, const FilterParams&) = default;
};

inline int32_t FilterParams::Get(size_t index) const {
    switch (Param(index)) {
        case Param::kPass1:
            return pass1;
        case Param::kPass2:
            return pass2;
        case Param::kW:
            return w;
        case Param::kCheckmode:
            return checkmode ? 1 : 0;
    }
    return 0;
}

inline void FilterParams::Set(size_t index, int32_t value) {
    switch (Param(index)) {
        case Param::kPass1:
            pass1 = value;
            break;
        case Param::kPass2:
            pass2 = value;
            break;
        case Param::kW:
            w = value;
            break;
        case Param::kCheckmode:
            checkmode = value != 0;
            break;
    }
}

}  // namespace kestrova
