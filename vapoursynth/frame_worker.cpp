/*
 * Widens a planar frame into a packed buffer, filters that into a second one and writes the result
 * back over the same planes. Both buffers and the conversion kernels are set up once and reused
 * for each frame.
 */
#include "vapoursynth/frame_worker.h"

#include "cpu/cpu.h"
#include "markmap/marks.h"
#include "output/check_mode.h"

namespace kestrova_vs {

namespace {

constexpr int kYuy2BytesPerPixel = 2;

}  // namespace

// The members' order matters: Allocate reads core_ and pitch_, so both come before the buffers.
// The pitch rounds up to 64: width 720 gives 1440 bytes and a pitch of 1472.
FrameWorker::FrameWorker(int32_t width, int32_t height, const FilterParams& params)
    : core_(width, height, params),
      kernels_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)),
      pitch_((ptrdiff_t{width} * kYuy2BytesPerPixel + 63) / 64 * 64),
      source_(Allocate()),
      result_(Allocate()) {}

FrameWorker::Buffer FrameWorker::Allocate() const {
    return Buffer(new (kAlignment) uint8_t[size_t(pitch_) * size_t(core_.geometry.height)]);
}

int64_t FrameWorker::Filter(const PlanarFormat& format, const Planes& planes) {
    convert::PackFrame(kernels_, format, planes, source_.get(), pitch_);
    core_.FilterFrame(source_.get(), pitch_, result_.get(), pitch_);
    const int64_t changed = convert::UnpackFrame(kernels_, format, result_.get(), pitch_, planes);
    // The marks counted are those of the FilterFrame call just made, so the count must follow it.
    return core_.params.checkmode ? SelectedMacropixels() : changed;
}

// Check mode paints the rows from kFirstPaintedRow down: what is marked above
// is not shown, and not counted.
int64_t FrameWorker::SelectedMacropixels() const {
    const kestrova::MarkMap& map = core_.mark_map;
    int64_t selected = 0;
    for (int32_t y = kestrova::kFirstPaintedRow; y < map.setup().height; ++y) {
        const uint8_t* marks = map.marks(y);
        for (int32_t m = 0; m < map.setup().mask_pitch; ++m)
            selected += (marks[m] & kestrova::MARK_REPAIR) != 0;
    }
    return selected;
}

}  // namespace kestrova_vs
