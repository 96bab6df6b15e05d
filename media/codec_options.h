// The encoder options (--codec-opt KEY=VALUE) that kestrova refuses before
// an encoder sees them: those that make an encoder read or write files of
// its own (two-pass statistics, dumps of its input, logs, tables read from
// a file), which could overwrite any file, INPUT among them; two-pass
// encoding itself; and those that would change the frames' timestamps,
// which kestrova gives the encoder as the source has them. The options
// that pass an encoder library's own settings through (x264-params and the
// like) are read setting by setting.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

// Why `key`=`value` is refused ("dump-yuv makes the encoder write a file of
// its own"), or empty when it is not.
std::string RefusedCodecOption(const std::string& key, const std::string& value);

// What is wrong with `value` for the option `key` of the encoder `codec`
// ("crf takes a number from -1 to 51, not \"abc\""), or empty when the
// encoder takes it or has no such option (which opening it tells).
std::string BadCodecValue(const AVCodec* codec, const std::string& key, const std::string& value);

}  // namespace media
