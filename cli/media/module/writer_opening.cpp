/*
 * Opens a media writer with the run's settings and turns a refusal on the way into an InputError.
 */
#include "cli/media/module/writer_opening.h"

#include "cli/input_error.h"
#include "media/media_error.h"

namespace cli {

media::MediaWriter OpenWriter(const std::string& path, const std::string& described,
                              const media::WriterSource& source, const MediaSettings& settings) {
    try {
        // A first frame above 0, a last frame or an end time each make the output a part of the
        // source. Only the first frame decides starts_later, so a run with just an end is a part
        // that does not start later.
        return media::MediaWriter(path, described, source,
                                  {.codec = settings.codec,
                                   .codec_options = settings.codec_options,
                                   .threads = settings.threads,
                                   .part = settings.first > 0 || settings.last || settings.end_time,
                                   .starts_later = settings.first > 0,
                                   .notify = settings.note,
                                   .field_order = settings.field_order});
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

}  // namespace cli
