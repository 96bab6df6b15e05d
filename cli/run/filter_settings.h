// What a FrameFilter (cli/run/frame_filter.h) filters with, of the command's
// options (cli::FilterSettingsOf makes it from them).
#pragma once

#include <optional>

#include "convert/chroma_rows.h"
#include "core/params.h"

namespace cli {

struct FilterSettings {
    kestrova::FilterParams params;  // its checkmode is the mode Filter() runs in
    // 4:2:0 chroma rows sited so (--chroma-fields, --chroma-frame); none: as
    // the stream says.
    std::optional<convert::ChromaRows> chroma_rows;
    bool analyze = false;      // --analyze: the counts alone, the frame as it came
    bool keep_source = false;  // --report: the source copied into the job first
};

}  // namespace cli
