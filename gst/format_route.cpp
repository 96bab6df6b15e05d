#include "gst/format_route.h"

#include <cstdint>
#include <new>
#include <string>

#include "convert/frames.h"
#include "cpu/cpu.h"
#include "output/check_mode.h"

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

uint8_t* PlaneData(const GstVideoFrame& frame, int plane) {
    return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
}
ptrdiff_t PlaneStride(const GstVideoFrame& frame, int plane) {
    return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
}

enum class Side { kInput, kOutput };

const char* DoesNotFit(Side side) {
    return side == Side::kInput ? "Kestrova: the rows of an input buffer do not fit in its memory"
                                : "Kestrova: the rows of an output buffer do not fit in its memory";
}

// The macropixels a check-mode frame shows as selected: the rows it paints.
int64_t SelectedMacropixels(const uint8_t* painted, ptrdiff_t pitch, int32_t width,
                            int32_t height) {
    int64_t selected = 0;
    for (int32_t y = kestrova::kFirstPaintedRow; y < height; ++y) {
        const uint8_t* row = painted + y * pitch;
        for (int32_t m = 0; m < width / 2; ++m)
            selected += kestrova::PaintedAsSelected(row + 4 * m);
    }
    return selected;
}

// The tally of a frame of width x height that the filter turned from the
// packed `source` into the packed `result`.
int64_t TallyOf(Tally tally, const convert::ConvertKernels& kernels, int32_t width, int32_t height,
                const uint8_t* source, ptrdiff_t source_pitch, const uint8_t* result,
                ptrdiff_t result_pitch) {
    switch (tally) {
        case Tally::kNone:
            return 0;
        case Tally::kChanged:
            return convert::CountChangedFrame(kernels, width, height, source, source_pitch, result,
                                              result_pitch);
        case Tally::kSelected:
            return SelectedMacropixels(result, result_pitch, width, height);
    }
    return 0;
}

// A YUY2 frame is already what the core filters: the planes go straight in.
class Yuy2Route final : public FormatRoute {
  public:
    Yuy2Route() : kernels_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)) {}

    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in, GstVideoFrame& out,
                       Tally tally, int64_t& counted) override {
        const int32_t width = GST_VIDEO_FRAME_WIDTH(&in), height = GST_VIDEO_FRAME_HEIGHT(&in);
        const ptrdiff_t row_bytes = Yuy2RowBytes(width);
        if (!PlaneFits(in, 0, row_bytes, height)) return DoesNotFit(Side::kInput);
        if (!PlaneFits(out, 0, row_bytes, height)) return DoesNotFit(Side::kOutput);
        core.FilterFrame(PlaneData(in, 0), PlaneStride(in, 0), PlaneData(out, 0),
                         PlaneStride(out, 0));
        counted = TallyOf(tally, kernels_, width, height, PlaneData(in, 0), PlaneStride(in, 0),
                          PlaneData(out, 0), PlaneStride(out, 0));
        return nullptr;
    }

  private:
    const convert::ConvertKernels kernels_;  // for the tally
};

// The other formats are converted into a packed frame of the route's own,
// filtered into a second and converted back into the output: the
// conversions the kestrova command uses. The conversions' own counts compare
// the result with what the output buffer held, which is not the input here,
// so the tally compares the two packed frames instead.
class ConvertingRoute : public FormatRoute {
  public:
    explicit ConvertingRoute(const GstVideoInfo& info)
        : kernels_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)),
          width_(GST_VIDEO_INFO_WIDTH(&info)),
          height_(GST_VIDEO_INFO_HEIGHT(&info)),
          pitch_(kestrova::RoundUpPitch(Yuy2RowBytes(width_), kRowAlignment)),
          source_(Allocate()),
          result_(Allocate()) {}

  protected:
    // Where the input is converted to; rows pitch() bytes apart.
    uint8_t* source() const { return source_.get(); }
    // Where the filter's result is, once FilterPacked has run.
    const uint8_t* result() const { return result_.get(); }
    ptrdiff_t pitch() const { return pitch_; }

    // Filters source() into result() and tallies the frame.
    void FilterPacked(kestrova::KestrovaCore& core, Tally tally, int64_t& counted) {
        core.FilterFrame(source_.get(), pitch_, result_.get(), pitch_);
        counted =
            TallyOf(tally, kernels_, width_, height_, source_.get(), pitch_, result_.get(), pitch_);
    }

    const convert::ConvertKernels kernels_;
    const int32_t width_;
    const int32_t height_;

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

    const ptrdiff_t pitch_;  // of the packed frames: rows 64-byte aligned
    Buffer source_;          // the converted input
    Buffer result_;          // what the filter made of it
};

// UYVY is YUY2 with the bytes of every pair swapped: one swap in, one out.
class UyvyRoute final : public ConvertingRoute {
  public:
    using ConvertingRoute::ConvertingRoute;

    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in, GstVideoFrame& out,
                       Tally tally, int64_t& counted) override {
        const ptrdiff_t row_bytes = Yuy2RowBytes(width_);
        if (!PlaneFits(in, 0, row_bytes, height_)) return DoesNotFit(Side::kInput);
        if (!PlaneFits(out, 0, row_bytes, height_)) return DoesNotFit(Side::kOutput);
        convert::PackUyvyFrame(kernels_, width_, height_, PlaneData(in, 0), PlaneStride(in, 0),
                               source(), pitch());
        FilterPacked(core, tally, counted);
        convert::UnpackUyvyFrame(kernels_, width_, height_, result(), pitch(), PlaneData(out, 0),
                                 PlaneStride(out, 0));
        return nullptr;
    }
};

// How the chroma of a frame of this route's format is sited: 4:2:0 rows by
// field in an interlaced buffer and by frame in a progressive one.
convert::Chroma ChromaOf(GstVideoFormat format, const GstVideoFrame& frame) {
    switch (format) {
        case GST_VIDEO_FORMAT_Y42B:
            return convert::Chroma::k422;
        case GST_VIDEO_FORMAT_Y41B:
            return convert::Chroma::k411;
        default:
            return GST_VIDEO_FRAME_IS_INTERLACED(&frame) ? convert::Chroma::k420PerField
                                                         : convert::Chroma::k420PerFrame;
    }
}

// Planar 4:2:2, 4:2:0 and 4:1:1: chroma widened by repeating rows (4:2:0) or
// samples (4:1:1), and narrowed back so that a sample whose copies all came
// through unchanged keeps its value.
class PlanarRoute final : public ConvertingRoute {
  public:
    explicit PlanarRoute(const GstVideoInfo& info)
        : ConvertingRoute(info), format_(GST_VIDEO_INFO_FORMAT(&info)) {}

    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in, GstVideoFrame& out,
                       Tally tally, int64_t& counted) override {
        const convert::PlanarFormat format{width_, height_, ChromaOf(format_, in)};
        if (const char* problem = Refuse(in, format, Side::kInput)) return problem;
        if (const char* problem = Refuse(out, format, Side::kOutput)) return problem;
        convert::PackFrame(kernels_, format, ConstPlanesOf(in), source(), pitch());
        FilterPacked(core, tally, counted);
        // The way back writes every sample of the output's planes.
        convert::UnpackFrame(kernels_, format, result(), pitch(), PlanesOf(out));
        return nullptr;
    }

  private:
    static const char* Refuse(const GstVideoFrame& frame, const convert::PlanarFormat& format,
                              Side side) {
        if (!PlaneFits(frame, 0, format.width, format.height) ||
            !PlaneFits(frame, 1, format.chroma_width(), format.chroma_height()) ||
            !PlaneFits(frame, 2, format.chroma_width(), format.chroma_height()))
            return DoesNotFit(side);
        if (PlaneStride(frame, 1) != PlaneStride(frame, 2))
            return "Kestrova: the U and V planes of a buffer have different strides";
        return nullptr;
    }
    static convert::Planes PlanesOf(const GstVideoFrame& frame) {
        return {PlaneData(frame, 0), PlaneStride(frame, 0), PlaneData(frame, 1),
                PlaneData(frame, 2), PlaneStride(frame, 1)};
    }
    static convert::ConstPlanes ConstPlanesOf(const GstVideoFrame& frame) {
        return PlanesOf(frame);
    }

    const GstVideoFormat format_;
};

// NV12: 4:2:0 with U and V interleaved in one plane, widened and narrowed as
// I420 is.
class Nv12Route final : public ConvertingRoute {
  public:
    using ConvertingRoute::ConvertingRoute;

    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in, GstVideoFrame& out,
                       Tally tally, int64_t& counted) override {
        const convert::PlanarFormat format{width_, height_, ChromaOf(GST_VIDEO_FORMAT_NV12, in)};
        if (!Fits(in, format)) return DoesNotFit(Side::kInput);
        if (!Fits(out, format)) return DoesNotFit(Side::kOutput);
        convert::PackNv12Frame(kernels_, format, PlanesOf(in), source(), pitch());
        FilterPacked(core, tally, counted);
        convert::UnpackNv12Frame(kernels_, format, result(), pitch(), PlanesOf(out));
        return nullptr;
    }

  private:
    static bool Fits(const GstVideoFrame& frame, const convert::PlanarFormat& format) {
        return PlaneFits(frame, 0, format.width, format.height) &&
               PlaneFits(frame, 1, 2 * ptrdiff_t{format.pairs()}, format.chroma_height());
    }
    static convert::Nv12Planes PlanesOf(const GstVideoFrame& frame) {
        return {PlaneData(frame, 0), PlaneStride(frame, 0), PlaneData(frame, 1),
                PlaneStride(frame, 1)};
    }
};

}  // namespace

std::string TemplateCaps() {
    // Even widths only, which caps cannot say: RefuseFormat refuses the odd.
    return std::string("video/x-raw, format=(string)") + kCapsFormats + ", width=(int)[2, " +
           std::to_string(2 * kestrova::kMaxMacropixelsPerRow) + "], height=(int)[1, " +
           std::to_string(kestrova::kMaxRows) + "], framerate=(fraction)[0/1, max]";
}

const char* RefuseFormat(const GstVideoInfo& info) {
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    switch (format) {
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY:
        case GST_VIDEO_FORMAT_Y42B:
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_Y41B:
            break;
        default:
            return "Kestrova: only YUY2, UYVY, Y42B, I420, NV12 and Y41B frames are supported";
    }
    // Comb shows where the two fields of a frame meet, so both must be in
    // the frame, row by row.
    switch (GST_VIDEO_INFO_INTERLACE_MODE(&info)) {
        case GST_VIDEO_INTERLACE_MODE_ALTERNATE:
            return "Kestrova: buffers that hold one field each are not supported";
        case GST_VIDEO_INTERLACE_MODE_FIELDS:
            return "Kestrova: frames whose fields are stored apart are not supported";
        default:
            break;
    }
    // A YUY2 macropixel holds two pixels; an odd width leaves half of one.
    if (GST_VIDEO_INFO_WIDTH(&info) % 2 != 0)
        return format == GST_VIDEO_FORMAT_YUY2
                   ? "Kestrova: YUY2 frames of odd width are not supported"
                   : "Kestrova: frames of odd width are not supported";
    return kestrova::CheckGeometry(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

const char* DescribeRoute(const GstVideoInfo& info) {
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
        case GST_VIDEO_FORMAT_YUY2:
            return "filtered as it is";
        case GST_VIDEO_FORMAT_UYVY:
            return "swapped to YUY2 and back";
        case GST_VIDEO_FORMAT_Y42B:
            return "packed into YUY2 and back";
        case GST_VIDEO_FORMAT_Y41B:
            return "widened to YUY2 by repeating each chroma sample, and narrowed back";
        default:
            return "widened to YUY2 by repeating chroma rows (by field in interlaced buffers, by "
                   "frame in progressive ones), and narrowed back";
    }
}

std::unique_ptr<FormatRoute> MakeFormatRoute(const GstVideoInfo& info) {
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
        case GST_VIDEO_FORMAT_YUY2:
            return std::make_unique<Yuy2Route>();
        case GST_VIDEO_FORMAT_UYVY:
            return std::make_unique<UyvyRoute>(info);
        case GST_VIDEO_FORMAT_NV12:
            return std::make_unique<Nv12Route>(info);
        default:
            return std::make_unique<PlanarRoute>(info);
    }
}

}  // namespace kestrova_gst
