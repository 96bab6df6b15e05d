// The --preview run: one frame of the stream as source, result and
// selection side by side, written as a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output/output_file.h"
#include "cli/run/frame_filter.h"
#include "cli/run/frame_source.h"
#include "y4m/y4m.h"

namespace cli {

// Whether this build draws previews: one made without cairo, fontconfig and
// libpng does not, and refuses --preview with this message.
bool PreviewBuilt();
inline constexpr const char* kNoPreviewMessage =
    "--preview is not available: this kestrova was built without cairo, fontconfig and libpng";

// Reads `source`, whose frames `header` describes, up to frame options.frame, filters that frame
// as a run's workers do (the result with the options given, and the selection in check mode) and
// writes the picture to `target`. A view the options and the frame's size cannot give is refused
// (UsageError) before any frame is read; a frame past the end is an InputError.
void WritePreview(FrameSource& source, const y4m::Header& header, const Options& options,
                  const OutputTarget& target);

// The report's picture of a frame whose job holds the source's bytes: source,
// result and selection as --preview draws them, a small area where the most
// is selected at zoom kThumbnailZoom, as a PNG's bytes, and the area as
// --preview's caption names it ("frame 12, 160x96 at 480,96, zoom 2x");
// `filter` is made for `header` and `options`. Empty in a build that does
// not draw previews.
inline constexpr int kThumbnailZoom = 2;
inline constexpr int kThumbnailWidth = 160;  // of the area, in frame pixels
inline constexpr int kThumbnailHeight = 96;
struct ThumbnailPicture {
    std::vector<uint8_t> png;
    std::string area;
};
ThumbnailPicture DrawThumbnail(FrameFilter& filter, const y4m::Header& header,
                               const Options& options, const FrameJob& job);

}  // namespace cli
