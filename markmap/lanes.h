// Four signed 16-bit lanes, one per byte of a macropixel (Y0, U, Y1, V),
// stepped together. Each operation states its rule: saturating, wrapping or
// arithmetic shift.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace kestrova {

struct Lanes {
    std::array<int16_t, 4> lane;

    // Each byte enters its lane as its unsigned value 0..255.
    static Lanes Load(const uint8_t* macropixel) {
        return {{macropixel[0], macropixel[1], macropixel[2], macropixel[3]}};
    }
};

namespace lanes_detail {

inline int16_t Saturate(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

template <class Op>
Lanes Map(Lanes a, Lanes b, Op op) {
    Lanes out;
    for (int i = 0; i < 4; ++i)
        out.lane[i] = op(int32_t{a.lane[i]}, int32_t{b.lane[i]});
    return out;
}

}  // namespace lanes_detail

inline Lanes AddSaturate(Lanes a, Lanes b) {
    return lanes_detail::Map(a, b,
                             [](int32_t x, int32_t y) { return lanes_detail::Saturate(x + y); });
}

inline Lanes SubSaturate(Lanes a, Lanes b) {
    return lanes_detail::Map(a, b,
                             [](int32_t x, int32_t y) { return lanes_detail::Saturate(x - y); });
}

// Keeps the low 16 bits of the product, read as signed.
inline Lanes MulWrap(Lanes a, Lanes b) {
    return lanes_detail::Map(a, b,
                             [](int32_t x, int32_t y) { return static_cast<int16_t>(x * y); });
}

// Arithmetic: the sign is copied in, so the result rounds toward minus infinity.
inline Lanes ShiftRight(Lanes a, int bits) {
    Lanes out;
    for (int i = 0; i < 4; ++i)
        out.lane[i] = static_cast<int16_t>(a.lane[i] >> bits);
    return out;
}

}  // namespace kestrova
