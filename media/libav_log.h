// libav's own log lines, which would otherwise go to standard error as they
// stand ("[h264 @ 0x55…] cabac decode of qscale diff failed"), whatever the
// command was asked to print. Here they go through the command's messages
// when it asks for libav's detail, and nowhere else; the last error or
// warning a libav call logged on the calling thread is kept for the message
// of a failure that call ends in (LogCapture).
#pragma once

#include <string>

#include "media/notify.h"

namespace media {

// From now on libav's warnings and errors go to `show` as "libav: [h264]
// TEXT", and nothing else of libav's reaches standard error; an empty `show`
// shows none. Call before the libav calls whose lines it shows.
void RouteLibavLog(Notify show);

// The last error or warning libav logged on this thread while the capture
// lives ("Invalid NAL unit size (2147483647 > 4133)."), without its newline;
// empty when none was.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& last() const { return last_; }
    // Every error and warning captured, one to a line, in order.
    const std::string& all() const { return all_; }

    // A line libav logged on this thread (without the name of who logged it).
    void Keep(const std::string& line);

  private:
    LogCapture* outer_;
    std::string last_;
    std::string all_;
};

}  // namespace media
