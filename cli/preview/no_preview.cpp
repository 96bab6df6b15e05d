// The preview's entry points in a build without cairo, fontconfig and
// libpng: the command refuses --preview before it reads anything, and a
// report has no thumbnails.
#include "cli/preview/write_preview.h"

#include "cli/options.h"

namespace cli {

bool PreviewBuilt() {
    return false;
}

void WritePreview(FrameSource&, const y4m::Header&, const Options&, const OutputTarget&) {
    throw UsageError(kNoPreviewMessage);
}

ThumbnailPicture DrawThumbnail(FrameFilter&, const y4m::Header&, const Options&, const FrameJob&) {
    return {};
}

}  // namespace cli
