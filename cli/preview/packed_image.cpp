/*
 * Packs a planar frame row by row for display and can overwrite its chroma to show a selection.
 * PackForDisplay picks a row kernel by depth and chroma layout; PaintSelection works on the packed
 * result and leaves luma alone, so the picture stays recognisable under the marks.
 */
#include "cli/preview/packed_image.h"

#include "convert/convert.h"
#include "core/check_mode.h"
#include "cpu/cpu.h"

namespace cli {

PackedImage PackForDisplay(const convert::PlanarFormat& format,
                           const convert::ConstPlanes& planes) {
    const convert::ConvertKernels kernels = convert::ConvertKernelsFor(kestrova::kHighestCpuLevel);
    PackedImage image{format.width, format.height, {}};
    image.bytes.resize(size_t(image.pitch()) * size_t(format.height));
    for (int y = 0; y < format.height; ++y) {
        const int c = convert::ChromaRowOf(format, y);
        const uint8_t* luma = planes.luma + y * planes.luma_stride;
        const uint8_t* u = planes.u + c * planes.chroma_stride;
        const uint8_t* v = planes.v + c * planes.chroma_stride;
        uint8_t* out = image.bytes.data() + y * image.pitch();
        // Strides count bytes, so the row pointers are advanced before they are cast to 16-bit
        // samples. Depth is tested first: a deep format must not reach the 8-bit kernels, whatever
        // its chroma.
        if (format.depth > 8)
            kernels.pack_deep_row(
                reinterpret_cast<const uint16_t*>(luma), reinterpret_cast<const uint16_t*>(u),
                reinterpret_cast<const uint16_t*>(v), format.pairs(), format.depth, out);
        else if (format.chroma == convert::Chroma::k411)
            kernels.pack_411_row(luma, u, v, format.pairs(), out);
        else
            kernels.pack_row(luma, u, v, format.pairs(), out);
    }
    return image;
}

void PaintSelection(const std::vector<uint8_t>& selected, PackedImage& image) {
    const int pairs = image.width / 2;
    // Rows above the first painted one keep their own chroma, even where `selected` holds 1.
    for (int y = kestrova::kFirstPaintedRow; y < image.height; ++y) {
        uint8_t* row = image.bytes.data() + y * image.pitch();
        for (int m = 0; m < pairs; ++m)
            row[4 * m + 1] = row[4 * m + 3] = selected[size_t(y) * size_t(pairs) + size_t(m)]
                                                  ? kestrova::kSelectedChroma
                                                  : kestrova::kNeutralChroma;
    }
}

}  // namespace cli
