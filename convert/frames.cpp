/*
 * Walks whole frames row by row, doing the stride arithmetic and the choice of chroma row, and
 * leaves the samples to the row kernels in the caller's ConvertKernels table. Packing goes by luma
 * row and looks up the chroma row for each; unpacking 4:2:0 goes by chroma row, so that each is
 * compared with all its copies before it is overwritten. The unpackers work in place, so the
 * planes must still hold the source frame for the count to mean anything. No state is kept between
 * calls.
 */
#include "convert/frames.h"

namespace convert {

namespace {

// The 4:2:0 way back. Each chroma row is compared with every row widened from
// it before it is narrowed; each luma row belongs to exactly one chroma row.
// unpack_luma(yuy2_row, y, c) unpacks luma row y against chroma row c and
// returns its count; narrow(copies, count, c) then narrows chroma row c.
template <class UnpackLuma, class Narrow>
int64_t Unpack420(const PlanarFormat& format, const uint8_t* yuy2, ptrdiff_t pitch,
                  UnpackLuma unpack_luma, Narrow narrow) {
    const ChromaRows rows = RowsOf(format.chroma);
    int64_t changed = 0;
    for (int32_t c = 0; c < ChromaRowCount(format.height); ++c) {
        // With six luma rows sited per field, chroma row 0 feeds luma rows 0 and 2, row 1 feeds 1,
        // 3 and 5, and row 2 feeds 4 alone.
        const LumaRows fed = LumaRowsFor(c, format.height, rows);
        // Three entries suffice because LumaRowsFor lists at most three rows. Only the first
        // fed.count are set, so narrow must read no further.
        const uint8_t* copies[3];
        for (int32_t k = 0; k < fed.count; ++k) {
            const int32_t y = fed.rows[size_t(k)];
            copies[k] = yuy2 + y * pitch;
            changed += unpack_luma(copies[k], y, c);
        }
        narrow(copies, fed.count, c);
    }
    return changed;
}

// NV12 is 4:2:0 whatever the format says.
PlanarFormat Nv12Format(const PlanarFormat& format) {
    // Sited returns 4:2:2 and 4:1:1 unchanged, so it is given a 4:2:0 value to apply the siting
    // to. The depth is left out and takes its default of 8.
    return {format.width, format.height, Sited(Chroma::k420PerField, RowsOf(format.chroma))};
}

}  // namespace

int32_t ChromaRowOf(const PlanarFormat& format, int32_t y) {
    return Is420(format.chroma) ? ChromaRowFor(y, format.height, RowsOf(format.chroma)) : y;
}

bool SameShape(const PlanarFormat& a, const PlanarFormat& b) {
    // Siting changes which luma rows a chroma row feeds but not the size of a plane, so it is not
    // compared.
    return a.width == b.width && a.height == b.height && a.depth == b.depth &&
           SameSubsampling(a.chroma, b.chroma);
}

// Strides and offsets are in bytes. A 10-bit 4:2:0 frame of 8 by 4 has a luma stride of 16 and a
// chroma stride of 8, with U at byte 64 and V at 64 + 2 * 8 = 80.
Planes ContiguousPlanes(uint8_t* frame, const PlanarFormat& format) {
    const ptrdiff_t sample = format.sample_bytes();
    const ptrdiff_t luma_stride = format.width * sample;
    const ptrdiff_t chroma_stride = format.chroma_width() * sample;
    const size_t luma_bytes = size_t(luma_stride) * size_t(format.height);
    const size_t chroma_bytes = size_t(chroma_stride) * size_t(format.chroma_height());
    return {frame, luma_stride, frame + luma_bytes, frame + luma_bytes + chroma_bytes,
            chroma_stride};
}

void PackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const ConstPlanes& source,
               uint8_t* yuy2, ptrdiff_t pitch) {
    // Only 4:1:1 needs its own kernel, as it shares samples along the row. 4:2:0 repeats whole
    // rows, which the choice of chroma row below takes care of.
    PackRowFn* const pack = format.chroma == Chroma::k411 ? kernels.pack_411_row : kernels.pack_row;
    for (int32_t y = 0; y < format.height; ++y) {
        // The offset can step backwards: eight luma rows sited per field take chroma rows 0, 1, 0,
        // 1, 2, 3, 2, 3.
        const ptrdiff_t chroma_at = ChromaRowOf(format, y) * source.chroma_stride;
        pack(source.luma + y * source.luma_stride, source.u + chroma_at, source.v + chroma_at,
             format.pairs(), yuy2 + y * pitch);
    }
}

int64_t UnpackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const uint8_t* yuy2,
                    ptrdiff_t pitch, const Planes& planes) {
    const int32_t pairs = format.pairs();
    // Here each chroma row belongs to one luma row, so a single kernel call can compare and
    // overwrite it. In 4:2:0 that would leave a second luma row to be compared with chroma already
    // replaced.
    if (!Is420(format.chroma)) {
        UnpackRowFn* const unpack =
            format.chroma == Chroma::k411 ? kernels.unpack_411_row : kernels.unpack_row;
        int64_t changed = 0;
        for (int32_t y = 0; y < format.height; ++y) {
            const ptrdiff_t chroma_at = y * planes.chroma_stride;
            changed += unpack(yuy2 + y * pitch, pairs, planes.luma + y * planes.luma_stride,
                              planes.u + chroma_at, planes.v + chroma_at);
        }
        return changed;
    }
    // The first callback only reads chroma row c; the second overwrites it from the yuy2 copies,
    // after the last comparison that needs the original.
    return Unpack420(
        format, yuy2, pitch,
        [&](const uint8_t* row, int32_t y, int32_t c) {
            return kernels.unpack_luma_row(row, pairs, planes.luma + y * planes.luma_stride,
                                           planes.u + c * planes.chroma_stride,
                                           planes.v + c * planes.chroma_stride);
        },
        [&](const uint8_t* const* copies, int32_t count, int32_t c) {
            kernels.narrow_chroma_row(copies, count, pairs, planes.u + c * planes.chroma_stride,
                                      planes.v + c * planes.chroma_stride);
        });
}

void PackNv12Frame(const ConvertKernels& kernels, const PlanarFormat& format,
                   const ConstNv12Planes& source, uint8_t* yuy2, ptrdiff_t pitch) {
    // Used for the chroma lookup as well as the size, so that a 4:2:2 or 4:1:1 value in the
    // caller's format still selects 4:2:0 rows.
    const PlanarFormat nv12 = Nv12Format(format);
    for (int32_t y = 0; y < nv12.height; ++y)
        kernels.pack_nv12_row(source.luma + y * source.luma_stride,
                              source.uv + ChromaRowOf(nv12, y) * source.uv_stride, nv12.pairs(),
                              yuy2 + y * pitch);
}

int64_t UnpackNv12Frame(const ConvertKernels& kernels, const PlanarFormat& format,
                        const uint8_t* yuy2, ptrdiff_t pitch, const Nv12Planes& planes) {
    const PlanarFormat nv12 = Nv12Format(format);
    const int32_t pairs = nv12.pairs();
    return Unpack420(
        nv12, yuy2, pitch,
        [&](const uint8_t* row, int32_t y, int32_t c) {
            return kernels.unpack_luma_nv12_row(row, pairs, planes.luma + y * planes.luma_stride,
                                                planes.uv + c * planes.uv_stride);
        },
        [&](const uint8_t* const* copies, int32_t count, int32_t c) {
            kernels.narrow_nv12_row(copies, count, pairs, planes.uv + c * planes.uv_stride);
        });
}

void PackUyvyFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                   const uint8_t* uyvy, ptrdiff_t stride, uint8_t* yuy2, ptrdiff_t pitch) {
    for (int32_t y = 0; y < height; ++y)
        kernels.swap_row(uyvy + y * stride, width / 2, yuy2 + y * pitch);
}

// Each row is compared with the old uyvy bytes as it replaces them, so repeating the call with the
// same yuy2 frame returns 0.
int64_t UnpackUyvyFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                        const uint8_t* yuy2, ptrdiff_t pitch, uint8_t* uyvy, ptrdiff_t stride) {
    int64_t changed = 0;
    for (int32_t y = 0; y < height; ++y)
        changed += kernels.unswap_row(yuy2 + y * pitch, width / 2, uyvy + y * stride);
    return changed;
}

// Both frames are only read. A macropixel counts once however many of its four bytes differ, and a
// frame without rows gives 0.
int64_t CountChangedFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                          const uint8_t* before, ptrdiff_t before_pitch, const uint8_t* after,
                          ptrdiff_t after_pitch) {
    int64_t changed = 0;
    for (int32_t y = 0; y < height; ++y)
        changed += kernels.count_changed_row(before + y * before_pitch, after + y * after_pitch,
                                             width / 2);
    return changed;
}

}  // namespace convert
