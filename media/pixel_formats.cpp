/*
 * Sorts decoded pixel formats into those the filter takes and those it does not, and answers
 * questions about them from libav's descriptors. LayoutOf is the one gate: FormatsTaken walks
 * libav's whole table and keeps what LayoutOf accepts, so a case added to the switch appears in
 * the list as well. A layout carries no bit depth; DepthOf supplies it, and FilteredFormat joins
 * the two into the description of a planar frame. No state is kept between calls.
 */
#include "media/pixel_formats.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace media {

std::optional<Layout> LayoutOf(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV420P9LE:
        case AV_PIX_FMT_YUV420P10LE:
        case AV_PIX_FMT_YUV420P12LE:
        case AV_PIX_FMT_YUV420P14LE:
        case AV_PIX_FMT_YUV420P16LE:
            // All depths share one layout, so a caller that needs the sample size must also ask
            // DepthOf: yuv420p and yuv420p10le are equal here.
            return Layout{Packing::kPlanar, convert::Chroma::k420PerField};
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV422P9LE:
        case AV_PIX_FMT_YUV422P10LE:
        case AV_PIX_FMT_YUV422P12LE:
        case AV_PIX_FMT_YUV422P14LE:
        case AV_PIX_FMT_YUV422P16LE:
            return Layout{Packing::kPlanar, convert::Chroma::k422};
        case AV_PIX_FMT_YUV411P:
            return Layout{Packing::kPlanar, convert::Chroma::k411};
        case AV_PIX_FMT_YUYV422:
            return Layout{Packing::kYuyv, convert::Chroma::k422};
        case AV_PIX_FMT_UYVY422:
            return Layout{Packing::kUyvy, convert::Chroma::k422};
        default:
            return std::nullopt;
    }
}

std::vector<std::pair<std::string, std::string>> FormatsTaken() {
    std::vector<std::pair<std::string, std::string>> formats;
    for (const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_next(nullptr); descriptor;
         descriptor = av_pix_fmt_desc_next(descriptor)) {
        const AVPixelFormat format = av_pix_fmt_desc_get_id(descriptor);
        if (!LayoutOf(format)) continue;
        // Of the accepted formats, only yuyv422 and uyvy422 lack the planar flag, which gives
        // "8-bit 4:2:2, packed".
        const bool packed = !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR);
        formats.emplace_back(descriptor->name, FormatSummary(format) + (packed ? ", packed" : ""));
    }
    // libav lists formats in its own order; pairs compare by their first member, so this sorts by
    // name.
    std::sort(formats.begin(), formats.end());
    return formats;
}

int DepthOf(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Component 0 is luma in the YUV formats. A format without a descriptor, such as
    // AV_PIX_FMT_NONE, counts as 8 bits.
    return descriptor ? descriptor->comp[0].depth : 8;
}

AVPixelFormat PlanarFormatAt(convert::Chroma chroma, int depth) {
    const bool is_420 = convert::Is420(chroma);
    switch (depth) {
        case 9:
            return is_420 ? AV_PIX_FMT_YUV420P9LE : AV_PIX_FMT_YUV422P9LE;
        case 10:
            return is_420 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV422P10LE;
        case 12:
            return is_420 ? AV_PIX_FMT_YUV420P12LE : AV_PIX_FMT_YUV422P12LE;
        case 14:
            return is_420 ? AV_PIX_FMT_YUV420P14LE : AV_PIX_FMT_YUV422P14LE;
        case 16:
            return is_420 ? AV_PIX_FMT_YUV420P16LE : AV_PIX_FMT_YUV422P16LE;
        default:
            // Depth 8 lands here, and so does a depth without a case above, so pass only depths
            // that LayoutOf's formats have.
            return is_420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
    }
}

convert::PlanarFormat FilteredFormat(Layout layout, int width, int height, bool by_field,
                                     int depth) {
    const convert::ChromaRows rows =
        by_field ? convert::ChromaRows::kPerField : convert::ChromaRows::kPerFrame;
    // The packing is dropped on purpose: yuyv422 and yuv422p of one size give the same planar
    // format.
    return {width, height, convert::Sited(layout.chroma, rows), depth};
}

std::string FormatName(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    // libav returns null for a format it does not know, and a std::string must not be built from
    // null.
    return name ? name : "none";
}

std::string FormatSummary(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor) return "an unknown format";
    if (descriptor->flags & AV_PIX_FMT_FLAG_RGB) return "RGB";
    if (descriptor->nb_components < 3) return "greyscale";
    const int bits = descriptor->comp[0].depth;
    // These are shifts, not divisors: w = 2 means chroma is 1/4 as wide as luma, so w = 2, h = 0
    // is 4:1:1.
    const int w = descriptor->log2_chroma_w, h = descriptor->log2_chroma_h;
    std::string chroma = "4:4:4";
    if (w == 1 && h == 1) chroma = "4:2:0";
    if (w == 1 && h == 0) chroma = "4:2:2";
    if (w == 2 && h == 0) chroma = "4:1:1";
    if (w == 2 && h == 2) chroma = "4:1:0";
    if (w == 0 && h == 1) chroma = "4:4:0";
    return std::to_string(bits) + "-bit " + chroma;
}

}  // namespace media
