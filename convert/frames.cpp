#include "convert/frames.h"

namespace convert {

namespace {

ChromaRows RowsOf(Chroma chroma) {
    return chroma == Chroma::k420PerFrame ? ChromaRows::kPerFrame : ChromaRows::kPerField;
}

// The chroma row that feeds luma row y.
int32_t ChromaRowOf(const PlanarFormat& format, int32_t y) {
    return format.chroma == Chroma::k422 ? y
                                         : ChromaRowFor(y, format.height, RowsOf(format.chroma));
}

}  // namespace

Planes ContiguousPlanes(uint8_t* frame, const PlanarFormat& format) {
    const size_t luma_bytes = size_t(format.width) * size_t(format.height);
    const size_t chroma_bytes = size_t(format.pairs()) * size_t(format.chroma_height());
    return {frame, format.width, frame + luma_bytes, frame + luma_bytes + chroma_bytes,
            format.pairs()};
}

void PackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const ConstPlanes& source,
               uint8_t* yuy2, ptrdiff_t pitch) {
    for (int32_t y = 0; y < format.height; ++y) {
        const ptrdiff_t chroma_at = ChromaRowOf(format, y) * source.chroma_stride;
        kernels.pack_row(source.luma + y * source.luma_stride, source.u + chroma_at,
                         source.v + chroma_at, format.pairs(), yuy2 + y * pitch);
    }
}

int64_t UnpackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const uint8_t* yuy2,
                    ptrdiff_t pitch, const Planes& planes) {
    const int32_t pairs = format.pairs();
    int64_t changed = 0;
    if (format.chroma == Chroma::k422) {
        for (int32_t y = 0; y < format.height; ++y) {
            const ptrdiff_t chroma_at = y * planes.chroma_stride;
            changed +=
                kernels.unpack_row(yuy2 + y * pitch, pairs, planes.luma + y * planes.luma_stride,
                                   planes.u + chroma_at, planes.v + chroma_at);
        }
        return changed;
    }
    // Each chroma row is compared with every row widened from it before it
    // is narrowed; each luma row belongs to exactly one chroma row.
    const ChromaRows rows = RowsOf(format.chroma);
    for (int32_t c = 0; c < format.chroma_height(); ++c) {
        uint8_t* const u = planes.u + c * planes.chroma_stride;
        uint8_t* const v = planes.v + c * planes.chroma_stride;
        const LumaRows fed = LumaRowsFor(c, format.height, rows);
        const uint8_t* copies[3];
        for (int32_t k = 0; k < fed.count; ++k) {
            const int32_t y = fed.rows[size_t(k)];
            copies[k] = yuy2 + y * pitch;
            changed += kernels.unpack_luma_row(copies[k], pairs,
                                               planes.luma + y * planes.luma_stride, u, v);
        }
        kernels.narrow_chroma_row(copies, fed.count, pairs, u, v);
    }
    return changed;
}

}  // namespace convert
