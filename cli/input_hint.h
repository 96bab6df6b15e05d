// What to tell a user whose INPUT is not a YUV4MPEG2 stream.
#pragma once

#include <string>

namespace cli {

// "a Matroska file", "an MP4 file", ... from a stream's first bytes, or
// empty when they look like nothing known.
std::string KindOfStream(const std::string& start);

// `text` as one word for a POSIX shell, quoted only when it must be.
std::string ShellWord(const std::string& text);

// The line that says what INPUT is and how to filter it: through ffmpeg,
// with the command written out for these names and the conversion that
// video the pipe cannot carry needs, or, where media files are read, as the
// file itself; or, when not a byte arrived (`start` empty), that it is
// empty, and for standard input the conversion that ffmpeg feeding it may
// have needed.
std::string NotYuv4mpegMessage(const std::string& start, const std::string& input,
                               const std::string& output);

}  // namespace cli
