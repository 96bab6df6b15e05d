/*
 * Draws one frame of a video as a PNG in one of several views, filtering again only when the frame
 * or the parameters change. Render takes the lock, Load brings the frame in, and FilteredWith runs
 * the filter into one of two cached slots; the free functions then tint, subtract or split the
 * finished RGB pictures before encoding. The caches hang together through loaded_: Load has to run
 * first, because FilteredWith compares each slot's frame with it and Picture reads planes by the
 * format_ that Load leaves behind.
 */
#include "cli/tune/frame_views.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "cli/run/frame_filter.h"

namespace cli {

namespace {

constexpr std::pair<std::string_view, View> kViewNames[] = {
    {"source", View::kSource},       {"result", View::kResult},         {"check", View::kCheck},
    {"selection", View::kSelection}, {"difference", View::kDifference}, {"top", View::kTopField},
    {"bottom", View::kBottomField},
};

// What the selection is tinted with, half over the picture: a magenta no
// picture is made of.
constexpr uint8_t kTint[3] = {255, 0, 200};

// Called from the constructor's initializer list, so a shape the filter refuses stops the views
// from being made at all. The bare FRAME line stands for a frame with no parameters of its own.
kestrova::FrameShape ShapeOf(const y4m::Header& header) {
    const kestrova::FrameShape shape{kestrova::PixelLayout::kPlanar,
                                     y4m::FrameFormat(header, "FRAME")};
    if (const char* problem = kestrova::RefuseShape(shape)) throw FilterRefused(problem);
    return shape;
}

kestrova::FramePlanes PlanesOf(uint8_t* frame, const convert::PlanarFormat& format) {
    const convert::Planes planes = convert::ContiguousPlanes(frame, format);
    return {{planes.luma, planes.u, planes.v},
            {planes.luma_stride, planes.chroma_stride, planes.chroma_stride}};
}

}  // namespace

std::optional<View> ViewNamed(std::string_view name) {
    for (const auto& [named, view] : kViewNames)
        if (named == name) return view;
    return std::nullopt;
}

void TintSelection(const std::vector<uint8_t>& selected, RgbPicture& picture) {
    // The selection has width / 2 bytes a row, one for two pixels side by side. With an odd width
    // the last column belongs to no pair and stays untinted: width 5 gives 2 pairs, and x runs
    // from 0 to 3.
    const int pairs = picture.width / 2;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.rgb.data() + size_t(3) * size_t(picture.width) * size_t(y);
        for (int x = 0; x < 2 * pairs; ++x) {
            if (!selected[size_t(y) * size_t(pairs) + size_t(x / 2)]) continue;
            // The mean of picture and tint, with halves rounded up: a red of 100 becomes (100 +
            // 255 + 1) / 2 = 178.
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uint8_t((row[3 * x + c] + kTint[c] + 1) / 2);
        }
    }
}

// Both pictures must have the same size, since the loop runs over the bytes of `before` alone. A
// change of 5 shows as 40, and one of 32 or more as 255.
RgbPicture Difference(const RgbPicture& before, const RgbPicture& after) {
    RgbPicture difference{before.width, before.height, std::vector<uint8_t>(before.rgb.size())};
    for (size_t i = 0; i < before.rgb.size(); ++i)
        difference.rgb[i] =
            uint8_t(std::min(255, kDifferenceGain * std::abs(int(after.rgb[i]) - before.rgb[i])));
    return difference;
}

RgbPicture FieldOf(const RgbPicture& picture, bool bottom) {
    RgbPicture field{picture.width, picture.height, std::vector<uint8_t>(picture.rgb.size())};
    const size_t row_bytes = size_t(3) * size_t(picture.width);
    for (int y = 0; y < picture.height; ++y) {
        // Clearing the low bit gives the even row of each pair, so rows 6 and 7 both show row 6
        // for the top field and row 7 for the bottom. The minimum matters for an odd height: in 5
        // rows, row 4 would ask for row 5 and gets row 4.
        const int from = std::min((y & ~1) + (bottom ? 1 : 0), picture.height - 1);
        std::copy_n(picture.rgb.data() + row_bytes * size_t(from), row_bytes,
                    field.rgb.data() + row_bytes * size_t(y));
    }
    return field;
}

FrameViews::FrameViews(RandomFrames& frames, const y4m::Header& header, const Options& options)
    : frames_(frames), header_(header), options_(options), shape_(ShapeOf(header)) {}

void FrameViews::Load(int64_t n) {
    if (loaded_ == n) return;
    // Forgotten before the read, so that a read that throws leaves no half-filled frame marked as
    // loaded, and the next request reads again.
    loaded_.reset();
    source_picture_.reset();
    frames_.Read(n, source_);
    format_ = FrameFormatFor(header_, source_.frame_line, options_.chroma_rows);
    loaded_ = n;
}

// Lays the bytes out by format_, so `planes` must belong to the loaded frame: those of source_, or
// of a result filtered from it.
RgbPicture FrameViews::Picture(const uint8_t* planes) const {
    const convert::Planes at = convert::ContiguousPlanes(const_cast<uint8_t*>(planes), format_);
    return FrameToRgb(PackForDisplay(format_, at));
}

FrameViews::Filtered& FrameViews::FilteredWith(const kestrova::FilterParams& asked,
                                               bool checkmode) {
    kestrova::FilterParams params = asked;
    params.checkmode = checkmode;
    Filtered& filtered = filtered_[checkmode ? 1 : 0];
    // A new frame or new parameters miss here. Repaired and check mode have a slot each, so going
    // back and forth between them filters nothing again.
    if (filtered.worker && filtered.worker->params() == params && filtered.frame == loaded_)
        return filtered;
    // Marked stale before any work, so that a throw further down cannot leave old results passing
    // for new ones.
    filtered.frame.reset();
    filtered.picture.reset();
    // A new frame alone keeps the worker; only other parameters need another.
    if (!filtered.worker || !(filtered.worker->params() == params))
        filtered.worker = std::make_unique<kestrova::FrameWorker>(shape_, params);
    const size_t bytes = format_.frame_bytes();
    if (filtered.planes.capacity() < bytes) filtered.planes.Grow(0, bytes);
    filtered.counts =
        filtered.worker->Filter(format_.chroma, PlanesOf(source_.planes.data(), format_),
                                PlanesOf(filtered.planes.data(), format_));
    const int pairs = header_.width / 2;
    filtered.selection.resize(size_t(pairs) * size_t(header_.height));
    filtered.worker->CopySelection(filtered.selection.data(), pairs);
    filtered.frame = loaded_;
    return filtered;
}

const RgbPicture& FrameViews::PictureOf(Filtered& filtered) {
    // Drawn on first demand: the selection view needs the flags alone and never pays for this
    // conversion.
    if (!filtered.picture) filtered.picture = Picture(filtered.planes.data());
    return *filtered.picture;
}

RenderedView FrameViews::Render(int64_t n, const kestrova::FilterParams& params, View view) {
    const std::lock_guard lock(mutex_);
    Load(n);
    if (!source_picture_) source_picture_ = Picture(source_.planes.data());
    // Filtered for the source and field views too, because the counts go out with every view.
    Filtered& repaired = FilteredWith(params, false);
    RenderedView rendered{{}, repaired.counts};
    switch (view) {
        case View::kSource:
            rendered.png = EncodePng(*source_picture_);
            break;
        case View::kResult:
            rendered.png = EncodePng(PictureOf(repaired));
            break;
        case View::kCheck:
            rendered.png = EncodePng(PictureOf(FilteredWith(params, true)));
            break;
        case View::kSelection: {
            // A copy, so that the tint stays out of the cached source picture.
            RgbPicture tinted = *source_picture_;
            TintSelection(repaired.selection, tinted);
            rendered.png = EncodePng(tinted);
            break;
        }
        case View::kDifference:
            rendered.png = EncodePng(Difference(*source_picture_, PictureOf(repaired)));
            break;
        case View::kTopField:
        case View::kBottomField:
            rendered.png = EncodePng(FieldOf(*source_picture_, view == View::kBottomField));
            break;
    }
    return rendered;
}

}  // namespace cli
