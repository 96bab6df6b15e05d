#include "gst/format_route.h"

#include <cstdint>
#include <new>

#include "convert/frames.h"
#include "cpu/cpu.h"

namespace kestrova_gst {

namespace {

using kestrova::Yuy2RowBytes;

// True when `rows` rows of `row_bytes` bytes, each `stride` bytes after the
// one before, lie inside the memory mapped for the plane. A video meta can
// give any offset and stride; rows that overlap or run backwards are refused.
bool PlaneFits(const GstVideoFrame& frame, int plane, ptrdiff_t row_bytes, int rows) {
    // A frame mapped from a video meta maps each plane's memory on its own;
    // one mapped without holds the whole buffer in the first map.
    const GstMapInfo& map = frame.meta ? frame.map[plane] : frame.map[0];
    const auto* first = static_cast<const uint8_t*>(frame.data[plane]);
    const ptrdiff_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    if (rows == 0) return true;
    if (stride < row_bytes || first < map.data) return false;
    const ptrdiff_t start = first - map.data;
    const int64_t end = int64_t{start} + int64_t{stride} * (rows - 1) + row_bytes;
    return end <= int64_t(map.size);
}

// A YUY2 frame is already what the core filters: the planes go straight in.
class Yuy2Route final : public FormatRoute {
  public:
    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in,
                       GstVideoFrame& out) override {
        const ptrdiff_t row_bytes = Yuy2RowBytes(GST_VIDEO_FRAME_WIDTH(&in));
        const int rows = GST_VIDEO_FRAME_HEIGHT(&in);
        if (!PlaneFits(in, 0, row_bytes, rows))
            return "Kestrova: the rows of an input buffer do not fit in its memory";
        if (!PlaneFits(out, 0, row_bytes, rows))
            return "Kestrova: the rows of an output buffer do not fit in its memory";
        core.FilterFrame(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0)),
                         GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0),
                         static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                         GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
        return nullptr;
    }
};

// Planar 4:2:0 and 4:2:2 frames are widened into a packed frame of the
// route's own (4:2:0 chroma rows repeated, by field in interlaced frames, by
// frame in progressive ones), filtered into a second, and narrowed back into
// the output's planes: the conversions the kestrova command uses.
class PlanarRoute final : public FormatRoute {
  public:
    explicit PlanarRoute(const GstVideoInfo& info)
        : kernels_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)),
          width_(GST_VIDEO_INFO_WIDTH(&info)),
          height_(GST_VIDEO_INFO_HEIGHT(&info)),
          planar_420_(GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420),
          pitch_(kestrova::RoundUpPitch(Yuy2RowBytes(width_), kRowAlignment)),
          source_(Allocate()),
          result_(Allocate()) {}

    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in,
                       GstVideoFrame& out) override {
        convert::PlanarFormat format{width_, height_, convert::Chroma::k422};
        if (planar_420_)
            format.chroma = GST_VIDEO_FRAME_IS_INTERLACED(&in) ? convert::Chroma::k420PerField
                                                               : convert::Chroma::k420PerFrame;
        if (!PlanesFit(in, format))
            return "Kestrova: the rows of an input buffer do not fit in its memory";
        if (!PlanesFit(out, format))
            return "Kestrova: the rows of an output buffer do not fit in its memory";
        if (GST_VIDEO_FRAME_PLANE_STRIDE(&in, 1) != GST_VIDEO_FRAME_PLANE_STRIDE(&in, 2) ||
            GST_VIDEO_FRAME_PLANE_STRIDE(&out, 1) != GST_VIDEO_FRAME_PLANE_STRIDE(&out, 2))
            return "Kestrova: the U and V planes of a buffer have different strides";
        convert::PackFrame(kernels_, format, ConstPlanesOf(in), source_.get(), pitch_);
        core.FilterFrame(source_.get(), pitch_, result_.get(), pitch_);
        // The way back writes every sample of the output's planes.
        convert::UnpackFrame(kernels_, format, result_.get(), pitch_, PlanesOf(out));
        return nullptr;
    }

  private:
    static constexpr int kRowAlignment = 64;
    static constexpr std::align_val_t kAlignment{kRowAlignment};
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, kAlignment); }
    };
    using Buffer = std::unique_ptr<uint8_t[], Free>;

    // Throws std::bad_alloc, which the element reports.
    Buffer Allocate() const {
        return Buffer(new (kAlignment) uint8_t[size_t(pitch_) * size_t(height_)]);
    }

    static bool PlanesFit(const GstVideoFrame& frame, const convert::PlanarFormat& format) {
        return PlaneFits(frame, 0, format.width, format.height) &&
               PlaneFits(frame, 1, format.pairs(), format.chroma_height()) &&
               PlaneFits(frame, 2, format.pairs(), format.chroma_height());
    }
    static convert::Planes PlanesOf(GstVideoFrame& frame) {
        return {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1)};
    }
    static convert::ConstPlanes ConstPlanesOf(const GstVideoFrame& frame) {
        return PlanesOf(const_cast<GstVideoFrame&>(frame));
    }

    const convert::ConvertKernels kernels_;
    const int32_t width_;
    const int32_t height_;
    const bool planar_420_;
    const ptrdiff_t pitch_;  // of the packed frames: rows 64-byte aligned
    Buffer source_;          // the widened input
    Buffer result_;          // what the filter made of it
};

}  // namespace

const char* RefuseFormat(const GstVideoInfo& info) {
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_I420 &&
        format != GST_VIDEO_FORMAT_Y42B)
        return "Kestrova: only YUY2, I420 and Y42B frames are supported";
    // A YUY2 macropixel holds two pixels; an odd width leaves half of one.
    if (GST_VIDEO_INFO_WIDTH(&info) % 2 != 0)
        return format == GST_VIDEO_FORMAT_YUY2
                   ? "Kestrova: YUY2 frames of odd width are not supported"
                   : "Kestrova: frames of odd width are not supported";
    return kestrova::CheckGeometry(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

std::unique_ptr<FormatRoute> MakeFormatRoute(const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_YUY2) return std::make_unique<Yuy2Route>();
    return std::make_unique<PlanarRoute>(info);
}

}  // namespace kestrova_gst
