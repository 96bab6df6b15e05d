#include "core/frame_worker.h"

#include <cstring>
#include <new>

#include "core/v210.h"

namespace kestrova {

namespace {

using convert::Chroma;
using convert::Is420;
using convert::PlanarFormat;

constexpr size_t kAlignment = 64;

// The engine's view of a planar frame's planes.
convert::ConstPlanes PlanesOf(const ConstFramePlanes& frame) {
    return {frame.data[0], frame.stride[0], frame.data[1], frame.data[2], frame.stride[1]};
}
convert::Planes PlanesOf(const FramePlanes& frame) {
    return {frame.data[0], frame.stride[0], frame.data[1], frame.data[2], frame.stride[1]};
}

KestrovaCore MakeCore(const FrameShape& shape, const FilterParams& params, CpuLevel level) {
    const PlanarFormat& format = shape.format;
    switch (shape.layout) {
        case PixelLayout::kPlanar:
        case PixelLayout::kNv12:
        case PixelLayout::kV210:
        case PixelLayout::kP010:
            return KestrovaCore(format, params, level);
        case PixelLayout::kYuy2:
        case PixelLayout::kUyvy:
            break;
    }
    return KestrovaCore(format.width, format.height, params, level);
}

struct Free {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
};
using Buffer = std::unique_ptr<uint8_t[], Free>;

Buffer Allocate(size_t bytes) {
    return Buffer(new (std::align_val_t{kAlignment}) uint8_t[bytes == 0 ? 1 : bytes]);
}

ptrdiff_t AlignedStride(int64_t bytes) {
    return ptrdiff_t(RoundUpPitch(bytes, kAlignment));
}

}  // namespace

const char* RefuseShape(const FrameShape& shape) {
    const PlanarFormat& format = shape.format;
    if (format.width % 2 != 0) return "Kestrova: frames of odd width are not supported";
    if (const char* problem = CheckGeometry(format.width, format.height)) return problem;
    if (shape.layout == PixelLayout::kV210)
        return format.chroma == Chroma::k422 && format.depth == 10
                   ? nullptr
                   : "Kestrova: v210 frames are 10-bit 4:2:2";
    const bool packed = shape.layout != PixelLayout::kPlanar && shape.layout != PixelLayout::kP010;
    if (format.depth < convert::kMinDepth || format.depth > convert::kMaxDepth ||
        (packed && format.depth != 8) || (shape.layout == PixelLayout::kP010 && format.depth != 10))
        return "Kestrova: samples of this depth are not supported";
    if ((shape.layout == PixelLayout::kYuy2 || shape.layout == PixelLayout::kUyvy) &&
        format.chroma != Chroma::k422)
        return "Kestrova: packed frames are 4:2:2";
    if ((shape.layout == PixelLayout::kNv12 || shape.layout == PixelLayout::kP010) &&
        !Is420(format.chroma))
        return "Kestrova: semi-planar frames are 4:2:0";
    return nullptr;
}

// What a layout the engine does not take goes through: the frame converted
// into buffers of the conversion's own, filtered, and converted back.
class FrameWorker::Conversion {
  public:
    virtual ~Conversion() = default;
    virtual FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format,
                               const ConstFramePlanes& in, const FramePlanes& out) = 0;
    virtual FrameCounts Analyze(KestrovaCore& core, const PlanarFormat& format,
                                const ConstFramePlanes& in) = 0;
};

namespace {

// UYVY is YUY2 with the bytes of every pair swapped: one swap in, one out.
// In place, the YUY2 frame is copied first, as its rows are read around the
// ones written.
class Yuy2InPlace final : public FrameWorker::Conversion {
  public:
    explicit Yuy2InPlace(const PlanarFormat& format)
        : stride_(AlignedStride(Yuy2RowBytes(format.width))),
          source_(Allocate(size_t(stride_) * size_t(format.height))) {}

    FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format, const ConstFramePlanes& in,
                       const FramePlanes& out) override {
        if (in.data[0] != out.data[0])
            return core.FilterFrame(in.data[0], in.stride[0], out.data[0], out.stride[0]);
        for (int32_t y = 0; y < format.height; ++y)
            std::memcpy(source_.get() + y * stride_, in.data[0] + y * in.stride[0],
                        size_t(Yuy2RowBytes(format.width)));
        return core.FilterFrame(source_.get(), stride_, out.data[0], out.stride[0]);
    }
    FrameCounts Analyze(KestrovaCore& core, const PlanarFormat&,
                        const ConstFramePlanes& in) override {
        return core.AnalyzeFrame(in.data[0], in.stride[0]);
    }

  private:
    const ptrdiff_t stride_;  // of the copy: rows 64-byte aligned
    Buffer source_;
};

class UyvyConversion final : public FrameWorker::Conversion {
  public:
    explicit UyvyConversion(const PlanarFormat& format)
        : kernels_(convert::ConvertKernelsFor(kHighestCpuLevel)),
          stride_(AlignedStride(Yuy2RowBytes(format.width))),
          source_(Allocate(size_t(stride_) * size_t(format.height))),
          result_(Allocate(size_t(stride_) * size_t(format.height))) {}

    FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format, const ConstFramePlanes& in,
                       const FramePlanes& out) override {
        Swap(format, in);
        const FrameCounts counts = core.FilterFrame(source_.get(), stride_, result_.get(), stride_);
        for (int32_t y = 0; y < format.height; ++y)
            kernels_.swap_row(result_.get() + y * stride_, format.pairs(),
                              out.data[0] + y * out.stride[0]);
        return counts;
    }
    FrameCounts Analyze(KestrovaCore& core, const PlanarFormat& format,
                        const ConstFramePlanes& in) override {
        Swap(format, in);
        return core.AnalyzeFrame(source_.get(), stride_);
    }

  private:
    void Swap(const PlanarFormat& format, const ConstFramePlanes& in) {
        for (int32_t y = 0; y < format.height; ++y)
            kernels_.swap_row(in.data[0] + y * in.stride[0], format.pairs(),
                              source_.get() + y * stride_);
    }

  private:
    const convert::ConvertKernels kernels_;
    const ptrdiff_t stride_;  // of the YUY2 frames: rows 64-byte aligned
    Buffer source_;           // the input swapped
    Buffer result_;           // what the filter made of it
};

// NV12: the interleaved chroma plane is split into U and V planes of the
// conversion's own, and the result's interleaved again; the luma goes to the
// engine as it is.
class Nv12Conversion final : public FrameWorker::Conversion {
  public:
    explicit Nv12Conversion(const PlanarFormat& format)
        : stride_(AlignedStride(format.chroma_width())),
          plane_bytes_(size_t(stride_) * size_t(format.chroma_height())),
          chroma_(Allocate(4 * plane_bytes_)) {}

    FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format, const ConstFramePlanes& in,
                       const FramePlanes& out) override {
        uint8_t* const in_u = chroma_.get();
        uint8_t* const in_v = in_u + plane_bytes_;
        uint8_t* const out_u = in_v + plane_bytes_;
        uint8_t* const out_v = out_u + plane_bytes_;
        const int32_t count = format.chroma_width();
        Split(format, in);
        // In place, the split chroma is filtered in place too.
        const bool in_place = in.data[0] == out.data[0];
        uint8_t* const result_u = in_place ? in_u : out_u;
        uint8_t* const result_v = in_place ? in_v : out_v;
        const FrameCounts counts =
            core.FilterPlanes(format, {in.data[0], in.stride[0], in_u, in_v, stride_},
                              {out.data[0], out.stride[0], result_u, result_v, stride_});
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            const uint8_t* u = result_u + c * stride_;
            const uint8_t* v = result_v + c * stride_;
            uint8_t* uv = out.data[1] + c * out.stride[1];
            for (int32_t m = 0; m < count; ++m) {
                uv[2 * m] = u[m];
                uv[2 * m + 1] = v[m];
            }
        }
        return counts;
    }
    FrameCounts Analyze(KestrovaCore& core, const PlanarFormat& format,
                        const ConstFramePlanes& in) override {
        Split(format, in);
        return core.AnalyzePlanes(format, {in.data[0], in.stride[0], chroma_.get(),
                                           chroma_.get() + plane_bytes_, stride_});
    }

  private:
    // The input's chroma into the first two planes.
    void Split(const PlanarFormat& format, const ConstFramePlanes& in) {
        uint8_t* const in_u = chroma_.get();
        uint8_t* const in_v = in_u + plane_bytes_;
        const int32_t count = format.chroma_width();
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            const uint8_t* uv = in.data[1] + c * in.stride[1];
            uint8_t* u = in_u + c * stride_;
            uint8_t* v = in_v + c * stride_;
            for (int32_t m = 0; m < count; ++m) {
                u[m] = uv[2 * m];
                v[m] = uv[2 * m + 1];
            }
        }
    }

    const ptrdiff_t stride_;  // of the chroma planes: rows 64-byte aligned
    const size_t plane_bytes_;
    Buffer chroma_;  // four planes: the input's U and V, the result's U and V
};

// v210: each row unpacked into 10-bit planes of the conversion's own, and
// the result's planes packed into the output over a copy of the input row,
// which keeps its spare bits, padding samples and padding words.
class V210Conversion final : public FrameWorker::Conversion {
  public:
    explicit V210Conversion(const PlanarFormat& format)
        : luma_stride_(AlignedStride(2 * int64_t{format.width})),
          chroma_stride_(AlignedStride(2 * int64_t{format.chroma_width()})),
          frame_bytes_(size_t(luma_stride_ + 2 * chroma_stride_) * size_t(format.height)),
          planes_(Allocate(2 * frame_bytes_)) {}

    FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format, const ConstFramePlanes& in,
                       const FramePlanes& out) override {
        const convert::Planes source = Unpacked(format, in);
        const convert::Planes result = PlanesAt(planes_.get() + frame_bytes_, format);
        const FrameCounts counts = core.FilterPlanes(format, source, result);
        for (int32_t y = 0; y < format.height; ++y)
            PackV210Row(in.data[0] + y * in.stride[0], Row(result.luma, luma_stride_, y),
                        Row(result.u, chroma_stride_, y), Row(result.v, chroma_stride_, y),
                        format.width, out.data[0] + y * out.stride[0]);
        return counts;
    }
    FrameCounts Analyze(KestrovaCore& core, const PlanarFormat& format,
                        const ConstFramePlanes& in) override {
        return core.AnalyzePlanes(format, Unpacked(format, in));
    }

  private:
    // The input unpacked into the first planar frame.
    convert::Planes Unpacked(const PlanarFormat& format, const ConstFramePlanes& in) {
        const convert::Planes source = PlanesAt(planes_.get(), format);
        for (int32_t y = 0; y < format.height; ++y)
            UnpackV210Row(in.data[0] + y * in.stride[0], format.width,
                          Row(source.luma, luma_stride_, y), Row(source.u, chroma_stride_, y),
                          Row(source.v, chroma_stride_, y));
        return source;
    }
    static uint16_t* Row(uint8_t* plane, ptrdiff_t stride, int32_t y) {
        return reinterpret_cast<uint16_t*>(plane + y * stride);
    }
    // A frame's three planes from `at`, one after the other.
    convert::Planes PlanesAt(uint8_t* at, const PlanarFormat& format) const {
        uint8_t* const u = at + luma_stride_ * format.height;
        return {at, luma_stride_, u, u + chroma_stride_ * format.height, chroma_stride_};
    }

    const ptrdiff_t luma_stride_;  // of the 10-bit planes: rows 64-byte aligned
    const ptrdiff_t chroma_stride_;
    const size_t frame_bytes_;
    Buffer planes_;  // two planar frames: the input unpacked, and the result
};

// P010: luma and interleaved chroma words shifted down into 10-bit planes
// of the conversion's own, filtered there in place, which writes only the
// samples that change, and shifted back up over the low six bits of the
// input's word, so that a word whose sample is unchanged comes back as it
// went in, whatever its low bits held.
class P010Conversion final : public FrameWorker::Conversion {
  public:
    explicit P010Conversion(const PlanarFormat& format)
        : luma_stride_(AlignedStride(2 * int64_t{format.width})),
          chroma_stride_(AlignedStride(2 * int64_t{format.chroma_width()})),
          luma_bytes_(size_t(luma_stride_) * size_t(format.height)),
          chroma_bytes_(size_t(chroma_stride_) * size_t(format.chroma_height())),
          planes_(Allocate(luma_bytes_ + 2 * chroma_bytes_)) {}

    FrameCounts Filter(KestrovaCore& core, const PlanarFormat& format, const ConstFramePlanes& in,
                       const FramePlanes& out) override {
        const convert::Planes planes = Unpacked(format, in);
        const int32_t width = format.width, count = format.chroma_width();
        uint8_t* const luma = planes.luma;
        uint8_t* const u = planes.u;
        uint8_t* const v = planes.v;
        const FrameCounts counts = core.FilterPlanes(format, planes, planes);
        for (int32_t y = 0; y < format.height; ++y) {
            const uint16_t* words = Words(in.data[0] + y * in.stride[0]);
            const uint16_t* samples = Samples(luma + y * luma_stride_);
            uint16_t* result = Samples(out.data[0] + y * out.stride[0]);
            for (int32_t i = 0; i < width; ++i)
                result[i] = Word(samples[i], words[i]);
        }
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            const uint16_t* uv = Words(in.data[1] + c * in.stride[1]);
            const uint16_t* us = Samples(u + c * chroma_stride_);
            const uint16_t* vs = Samples(v + c * chroma_stride_);
            uint16_t* result = Samples(out.data[1] + c * out.stride[1]);
            for (int32_t m = 0; m < count; ++m) {
                result[2 * m] = Word(us[m], uv[2 * m]);
                result[2 * m + 1] = Word(vs[m], uv[2 * m + 1]);
            }
        }
        return counts;
    }
    FrameCounts Analyze(KestrovaCore& core, const PlanarFormat& format,
                        const ConstFramePlanes& in) override {
        return core.AnalyzePlanes(format, Unpacked(format, in));
    }

  private:
    static constexpr int kShift = 6;  // 16 - 10 bits

    // The input's samples shifted down into the conversion's planes.
    convert::Planes Unpacked(const PlanarFormat& format, const ConstFramePlanes& in) {
        uint8_t* const luma = planes_.get();
        uint8_t* const u = luma + luma_bytes_;
        uint8_t* const v = u + chroma_bytes_;
        const int32_t width = format.width, count = format.chroma_width();
        for (int32_t y = 0; y < format.height; ++y) {
            const uint16_t* words = Words(in.data[0] + y * in.stride[0]);
            uint16_t* samples = Samples(luma + y * luma_stride_);
            for (int32_t i = 0; i < width; ++i)
                samples[i] = uint16_t(words[i] >> kShift);
        }
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            const uint16_t* uv = Words(in.data[1] + c * in.stride[1]);
            uint16_t* us = Samples(u + c * chroma_stride_);
            uint16_t* vs = Samples(v + c * chroma_stride_);
            for (int32_t m = 0; m < count; ++m) {
                us[m] = uint16_t(uv[2 * m] >> kShift);
                vs[m] = uint16_t(uv[2 * m + 1] >> kShift);
            }
        }
        return {luma, luma_stride_, u, v, chroma_stride_};
    }
    static constexpr uint16_t kLowBits = (1 << kShift) - 1;

    // Planes of 16-bit words start at even addresses, rows an even stride
    // apart (convert/frames.h).
    static const uint16_t* Words(const uint8_t* row) {
        return reinterpret_cast<const uint16_t*>(static_cast<const void*>(row));
    }
    static uint16_t* Samples(uint8_t* row) {
        return reinterpret_cast<uint16_t*>(static_cast<void*>(row));
    }
    static uint16_t Word(uint16_t sample, uint16_t source_word) {
        return uint16_t(sample << kShift | (source_word & kLowBits));
    }

    const ptrdiff_t luma_stride_;    // of the 10-bit planes: rows 64-byte aligned
    const ptrdiff_t chroma_stride_;  // U and V alike
    const size_t luma_bytes_;
    const size_t chroma_bytes_;
    Buffer planes_;  // the frame at 10 bits: luma, U, V
};

}  // namespace

FrameWorker::FrameWorker(const FrameShape& shape, const FilterParams& params, CpuLevel max_level)
    : shape_(shape), core_(MakeCore(shape, params, max_level)) {
    switch (shape.layout) {
        case PixelLayout::kUyvy:
            conversion_ = std::make_unique<UyvyConversion>(shape.format);
            break;
        case PixelLayout::kNv12:
            conversion_ = std::make_unique<Nv12Conversion>(shape.format);
            break;
        case PixelLayout::kV210:
            conversion_ = std::make_unique<V210Conversion>(shape.format);
            break;
        case PixelLayout::kYuy2:
            conversion_ = std::make_unique<Yuy2InPlace>(shape.format);
            break;
        case PixelLayout::kP010:
            conversion_ = std::make_unique<P010Conversion>(shape.format);
            break;
        case PixelLayout::kPlanar:
            break;
    }
}

FrameWorker::~FrameWorker() = default;

void FrameWorker::CopySelection(uint8_t* out, ptrdiff_t stride) const {
    const MarkRows marks = core_.mark_map.mark_rows();
    for (int32_t y = 0; y < marks.height; ++y)
        for (int32_t m = 0; m < marks.count; ++m)
            out[y * stride + m] = (marks.row(y)[m] & MARK_REPAIR) != 0;
}

FrameCounts FrameWorker::Filter(Chroma chroma, const ConstFramePlanes& in, const FramePlanes& out) {
    PlanarFormat format = shape_.format;
    if (Is420(format.chroma) && Is420(chroma)) format.chroma = chroma;
    if (conversion_) return conversion_->Filter(core_, format, in, out);
    return core_.FilterPlanes(format, PlanesOf(in), PlanesOf(out));
}

FrameCounts FrameWorker::Analyze(Chroma chroma, const ConstFramePlanes& in) {
    PlanarFormat format = shape_.format;
    if (Is420(format.chroma) && Is420(chroma)) format.chroma = chroma;
    if (conversion_) return conversion_->Analyze(core_, format, in);
    return core_.AnalyzePlanes(format, PlanesOf(in));
}

}  // namespace kestrova
