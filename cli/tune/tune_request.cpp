/*
 * Turns the text of a request's query into checked values, and text into JSON. FrameAsked and
 * ParamsAsked look values up through the caller's QueryValue and parse them with Integer; what
 * they refuse leaves as a RequestError, whose status tells a bad value (400) from a frame past the
 * end (404). JsonString stands apart from them and keeps no state.
 */
#include "cli/tune/tune_request.h"

#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// A decimal integer alone, or none.
std::optional<int64_t> Integer(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail; the end check
    // refuses "5x", and a number too large for int64_t comes back as an error.
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

int64_t FrameAsked(const QueryValue& query, int64_t frames) {
    const std::optional<std::string> text = query("n");
    if (!text) throw RequestError(400, "no frame asked for: give n, a frame number");
    const std::optional<int64_t> n = Integer(*text);
    if (!n || *n < 0)
        throw RequestError(
            400, "the frame number must be an integer of 0 or more, not \"" + *text + "\"");
    if (*n >= frames)
        throw RequestError(404, "there is no frame " + std::to_string(*n) + ": the video has " +
                                    std::to_string(frames) + " frames, 0 to " +
                                    std::to_string(frames - 1));
    return *n;
}

kestrova::FilterParams ParamsAsked(const QueryValue& query) {
    kestrova::FilterParams params;
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& info = kestrova::kParams[i];
        // A parameter of another type is passed over even when the query names it, and keeps its
        // default.
        if (info.type != kestrova::ParamType::kInt) continue;
        const std::optional<std::string> text = query(info.name);
        if (!text) continue;
        const std::optional<int64_t> value = Integer(*text);
        // Compared in 64 bits, before the narrowing to int32_t below, which would turn 4294967297
        // into 1.
        if (!value || *value < info.minimum || *value > info.maximum)
            throw RequestError(400, std::string(info.name) + " must be an integer from " +
                                        std::to_string(info.minimum) + " to " +
                                        std::to_string(info.maximum) + ", not \"" + *text + "\"");
        params.Set(i, int32_t(*value));
    }
    params.checkmode = false;
    return params;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            default:
                if (uint8_t(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

}  // namespace cli
