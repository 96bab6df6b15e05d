// The filter's four parameters, and the one table of their names, defaults
// and descriptions that every front end takes them from: the script
// function's signature is checked against it, and the command's help, the
// element's properties and the README's list are made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova {

enum class ParamType { kInt, kBool };

struct ParamInfo {
    const char* name;  // in the script function, the command and the element
    ParamType type;
    int32_t default_value;    // a bool's is 0 or 1
    const char* description;  // one line of plain text, without a final stop
};

// In the order of the script function's arguments.
enum class Param { kPass1, kPass2, kW, kCheckmode };

inline constexpr std::array<ParamInfo, 4> kParams{{
    {"pass1", ParamType::kInt, 48,
     "seed threshold: a macropixel whose comb score is above pass1 squared starts a comb "
     "region"},
    {"pass2", ParamType::kInt, 34,
     "region threshold: regions grow over macropixels whose comb score is above pass2 squared; "
     "0 takes every seed as a region by itself"},
    {"w", ParamType::kInt, 4, "horizontal gaps of up to w macropixels inside a row are closed"},
    {"checkmode", ParamType::kBool, 0,
     "paint the selection into the chroma instead of repairing it"},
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
