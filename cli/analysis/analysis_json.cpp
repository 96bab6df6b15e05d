/*
 * Writes an analysis as one JSON document to a file descriptor, putting the text together by hand.
 * WriteAnalysisJson streams the sections in a fixed order through Document, which buffers the text
 * and hands it to y4m::WriteAll in large pieces. Strings that come from outside go through
 * JsonString and fractional values through JsonNumber, which keep the output valid JSON for
 * malformed UTF-8 and for missing or non-finite numbers. The closing Flush is part of the
 * protocol, as Document has no destructor that writes what is left.
 */
#include "cli/analysis/analysis_json.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>

#include "convert/chroma_rows.h"
#include "convert/frames.h"
#include "core/params.h"
#include "y4m/io.h"

namespace cli {

namespace {

// A threshold, not a limit: the buffer is written once an append brings it to this size, so a
// piece can be larger.
constexpr size_t kFlushBytes = 64 * 1024;

// The length of the UTF-8 sequence at text[at], or 0 where it is not one
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t Utf8Length(std::string_view text, size_t at) {
    // Read as unsigned, since char may be signed and the comparisons with 0x80 and above would
    // then fail. The caller must pass an `at` inside the text.
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t point = 0;
    if (lead < 0x80) return 1;
    // Lead bytes C0 and C1 could only begin overlong forms, and those above F4 lie past U+10FFFF,
    // so they fall through to the 0 below, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of a sequence cut short.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    // The lead byte cannot rule these out alone: E0 80 AF decodes to 0x2F, which fits in one byte,
    // ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    return length;
}

const char* FieldsName(char interlacing) {
    switch (interlacing) {
        case 't':
            return "top first";
        case 'b':
            return "bottom first";
        case 'p':
            return "progressive";
        case 'm':
            return "mixed";
        default:
            return "unknown";
    }
}

const char* ChromaRowsName(std::optional<convert::ChromaRows> rows) {
    // No value means that the options chose no layout, which is written as "header" and not as
    // null.
    if (!rows) return "header";
    return *rows == convert::ChromaRows::kPerField ? "fields" : "frame";
}

// The document, flushed to the file as it grows.
class Document {
  public:
    // Keeps a reference to `described`, so that string must outlive the document. The descriptor
    // is borrowed and is not closed here.
    Document(int fd, const std::string& described) : fd_(fd), described_(described) {}

    Document& operator<<(std::string_view text) {
        text_ += text;
        if (text_.size() >= kFlushBytes) Flush();
        return *this;
    }
    // The buffer is cleared after the write so that the next flush does not repeat it.
    void Flush() {
        y4m::WriteAll(fd_, text_.data(), text_.size(), described_);
        text_.clear();
    }

  private:
    const int fd_;
    const std::string& described_;
    std::string text_;
};

std::string Integer(int64_t value) {
    return std::to_string(value);
}

// Times get six decimals, which is microseconds, and shares four; an unknown start or end becomes
// null.
std::string StretchJson(const Stretch& stretch) {
    return "{\"first\": " + Integer(stretch.first) + ", \"last\": " + Integer(stretch.last) +
           ", \"frames\": " + Integer(stretch.frames()) +
           ", \"start\": " + JsonNumber(stretch.start, 6) +
           ", \"end\": " + JsonNumber(stretch.end, 6) +
           ", \"share_mean\": " + JsonNumber(stretch.mean_share, 4) +
           ", \"share_max\": " + JsonNumber(stretch.max_share, 4) + "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = uint8_t(text[at]);
        const size_t length = Utf8Length(text, at);
        // Steps over a single byte, so decoding picks up again at the next possible lead: a
        // sequence cut to E2 82 gives two replacement characters, and valid text after a bad byte
        // survives.
        if (length == 0) {
            json += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            json.append(text.substr(at, length));
        }
        at += length;
    }
    return json + "\"";
}

std::string JsonNumber(const std::optional<double>& value, int decimals) {
    // JSON has no notation for infinity or NaN, so they are written like a missing value.
    if (!value || !std::isfinite(*value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    // Trailing zeros say nothing: 2.5000 is 2.5, 3.000 is 3.
    std::string number = text;
    // Without the test for a point, a whole number printed with no decimals would lose its own
    // zeros, 100 becoming 1.
    if (number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
    }
    // A tiny negative value rounds to "-0.0000" and is trimmed to "-0"; the sign is dropped.
    return number == "-0" ? "0" : number;
}

void WriteAnalysisJson(int fd, const std::string& described, const AnalysisLog& log,
                       const AnalysisSummary& summary, const y4m::Header& header,
                       const Options& options) {
    Document json(fd, described);
    json << "{\n  \"format\": \"kestrova-analysis\",\n  \"version\": "
         << Integer(kAnalysisJsonVersion) << ",\n  \"input\": " << JsonString(options.input)
         << ",\n";

    // The rate stays a pair, such as [30000, 1001], because the quotient would not be exact; it is
    // null if either half is 0.
    json << "  \"video\": {\"width\": " << Integer(log.width)
         << ", \"height\": " << Integer(log.height)
         << ", \"chroma\": " << JsonString(convert::ChromaName(header.chroma))
         << ", \"depth\": " << Integer(header.depth)
         << ", \"fields\": " << JsonString(FieldsName(header.interlacing)) << ", \"frame_rate\": "
         << (log.rate_numerator && log.rate_denominator
                 ? std::string("[")
                           .append(Integer(log.rate_numerator))
                           .append(", ")
                           .append(Integer(log.rate_denominator)) +
                       "]"
                 : std::string("null"))
         << ", \"macropixels\": " << Integer(log.macropixels()) << "},\n";

    const kestrova::FilterParams params = ParamsOf(options);
    json << "  \"parameters\": {";
    // Names and values come from the same index of the parameter table, so an entry added to
    // kParams appears here by itself. The comma after each one is valid because chroma_rows
    // follows.
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& info = kestrova::kParams[i];
        json << JsonString(info.name) << ": "
             << (info.type == kestrova::ParamType::kBool ? (params.Get(i) ? "true" : "false")
                                                         : Integer(params.Get(i)))
             << ", ";
    }
    // The share is taken from the summary, so it is the one the stretches were made with.
    json << "\"chroma_rows\": " << JsonString(ChromaRowsName(options.chroma_rows))
         << ", \"start\": " << Integer(options.start)
         << ", \"end\": " << (options.end ? Integer(*options.end) : std::string("null"))
         << ", \"min_share\": " << JsonNumber(summary.min_share, 4) << "},\n";

    // share_max_frame is null for an empty run, since 0 would name the first frame.
    json << "  \"totals\": {\"frames\": " << Integer(summary.frames)
         << ", \"frames_selected\": " << Integer(summary.frames_selected)
         << ", \"frames_above\": " << Integer(summary.frames_above)
         << ", \"frames_in_stretches\": " << Integer(summary.frames_in_stretches)
         << ", \"selected\": " << Integer(summary.totals.selected)
         << ", \"changed\": " << Integer(summary.totals.changed)
         << ", \"share_mean\": " << JsonNumber(summary.mean_share, 4)
         << ", \"share_p95\": " << JsonNumber(summary.p95_share, 4)
         << ", \"share_max\": " << JsonNumber(summary.max_share, 4) << ", \"share_max_frame\": "
         << (summary.frames > 0 ? Integer(summary.max_frame) : std::string("null")) << "},\n";
    json << "  \"verdict\": " << JsonString(Verdict(summary)) << ",\n";

    json << "  \"stretches\": [";
    // The separator goes before each entry, so no comma trails the last, and an empty list closes
    // as [].
    for (size_t i = 0; i < summary.stretches.size(); ++i)
        json << (i ? ",\n    " : "\n    ") << StretchJson(summary.stretches[i]);
    json << (summary.stretches.empty() ? "],\n" : "\n  ],\n");

    json << "  \"frames\": [";
    // One entry per logged frame makes this the part that grows with the video; Document writes it
    // out in pieces as it goes.
    for (size_t i = 0; i < log.frames.size(); ++i) {
        const FrameRecord& frame = log.frames[i];
        json << (i ? ",\n    " : "\n    ") << "{\"frame\": " << Integer(frame.number)
             << ", \"time\": " << JsonNumber(frame.time, 6)
             << ", \"selected\": " << Integer(frame.counts.selected)
             << ", \"changed\": " << Integer(frame.counts.changed) << "}";
    }
    json << (log.frames.empty() ? "]\n}\n" : "\n  ]\n}\n");
    // Writes the remainder below the threshold; without it the end of the document would be lost.
    json.Flush();
}

}  // namespace cli
