#include "media/libav_log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace media {

namespace {

// Set before the calls whose lines it shows, and read from libav's threads.
Notify g_show;

thread_local LogCapture* t_capture = nullptr;
// A line libav logs in pieces, until its newline, and who logged it.
thread_local std::string t_pending;
thread_local std::string t_pending_name;

// "h264", "matroska": the name of what logged, or empty.
std::string ItemName(void* object) {
    if (!object) return "";
    const AVClass* av_class = *static_cast<const AVClass**>(object);
    if (!av_class || !av_class->item_name) return "";
    const char* name = av_class->item_name(object);
    // A codec context without its codec (a parser's) is named "NULL".
    return name && std::string_view(name) != "NULL" ? name : "";
}

void Callback(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    char text[1024];
    va_list copy;
    va_copy(copy, arguments);
    // The format is libav's own, from the log call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(text, sizeof text, format, copy);
#pragma GCC diagnostic pop
    va_end(copy);
    if (length <= 0) return;
    if (t_pending.empty()) t_pending_name = ItemName(object);
    t_pending += text;
    if (t_pending.back() != '\n') return;
    std::string line = std::exchange(t_pending, std::string());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty()) return;
    if (t_capture) t_capture->Keep(line);
    if (g_show)
        g_show("libav: " + (t_pending_name.empty() ? "" : "[" + t_pending_name + "] ") + line);
}

}  // namespace

void RouteLibavLog(Notify show) {
    g_show = std::move(show);
    av_log_set_callback(Callback);
}

LogCapture::LogCapture() : outer_(t_capture) {
    t_capture = this;
}

LogCapture::~LogCapture() {
    t_capture = outer_;
}

void LogCapture::Keep(const std::string& line) {
    last_ = line;
    all_ += line + "\n";
}

}  // namespace media
