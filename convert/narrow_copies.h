// The narrowing kernels' dispatch on the count of copies, written once for
// the plain references and each instruction set's variants. The steps each
// kernel gives the templates have internal linkage, and so has every
// instance made with them: none leaves the object file that made it, built
// with that file's instructions alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/convert.h"

namespace convert {

// kStepsK(rows, count, out...) narrows a row of `count` macropixels (or
// samples) of K copies, the whole row or as many vector steps of it from its
// start as fit, and returns how many it did. ForCopies runs the one for
// `copies` (1 .. 3) and returns that; with `copies` outside 1 .. 3 it runs
// none and returns `count`, as there is nothing to write.
template <auto kSteps1, auto kSteps2, auto kSteps3, class Rows, class... Out>
int32_t ForCopies(Rows rows, int32_t copies, int32_t count, Out*... out) {
    switch (copies) {
        case 1:
            return kSteps1(rows, count, out...);
        case 2:
            return kSteps2(rows, count, out...);
        case 3:
            return kSteps3(rows, count, out...);
        default:
            return count;
    }
}

// A narrowing variant (NarrowChromaRowFn, out = u, v; NarrowNv12RowFn, out =
// uv) made of an instruction set's vector steps: the plain kReference does
// the macropixels after the last whole step.
template <auto kReference, auto kSteps1, auto kSteps2, auto kSteps3, class... Out>
void NarrowRowInSteps(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, Out*... out) {
    // A macropixel's two chroma samples go one to each of u and v, or both
    // to uv.
    static_assert(sizeof...(Out) == 1 || sizeof...(Out) == 2);
    constexpr ptrdiff_t kOutPerPair = 2 / sizeof...(Out);
    const int32_t m = ForCopies<kSteps1, kSteps2, kSteps3>(yuy2_rows, copies, pairs, out...);
    if (m == pairs) return;
    const uint8_t* rest[3];
    for (int32_t k = 0; k < copies; ++k)
        rest[k] = yuy2_rows[k] + 4 * ptrdiff_t{m};
    kReference(rest, copies, pairs - m, (out + kOutPerPair * m)...);
}

}  // namespace convert
