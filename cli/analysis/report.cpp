/*
 * Builds the report as one HTML string, with the timeline as inline SVG and the thumbnails as
 * base64 images, so the page needs no other file. ReportHtml appends the sections in reading order
 * and calls TimelineSvg for the chart, which groups the frames into bins, picks round scales for
 * both axes and draws from back to front. The helpers return plain text or finished markup: plain
 * text goes through HtmlEscaped where it is joined to the page, markup must not go through it
 * again.
 */
#include "cli/analysis/report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// The timeline's frame, in the SVG's units: the plot inside the margins
// that hold the axes' labels.
constexpr double kSvgWidth = 1000;
constexpr double kSvgHeight = 260;
constexpr double kPlotLeft = 64;
constexpr double kPlotRight = kSvgWidth - 16;
constexpr double kPlotTop = 24;
// The stretches' lane, above the plot.
constexpr double kLaneTop = 8;
constexpr double kLaneHeight = 10;
// The margin of 44 puts the plot's bottom at 216 and leaves room for the tick marks (to 221),
// their labels (at 234) and the axis's name (at 254).
constexpr double kPlotBottom = kSvgHeight - 44;
// Time axis steps, in seconds, and the most labels the axis takes.
constexpr double kTimeSteps[] = {0.1, 0.2, 0.5, 1,   2,    5,    10,   15,   30,    60,
                                 120, 300, 600, 900, 1200, 1800, 3600, 7200, 14400, 28800};
constexpr int kMostTicks = 8;

std::string Fixed(double value, int decimals = 1) {
    char text[32];
    // snprintf cuts a longer number at 31 characters instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Percent(double share) {
    // The share is in percent already. Small shares get a second decimal so that they do not all
    // look alike: 12.34 gives "12.3 %", 3.456 gives "3.46 %", and exactly 0 gives "0.0 %".
    return Fixed(share, share >= 10 || share == 0 ? 1 : 2) + " %";
}

// The least of 1, 2 and 5 times a power of ten that is at least `value`.
double NiceCeiling(double value) {
    // The logarithm below needs a positive value; 1 also keeps callers from dividing by a zero
    // scale.
    if (value <= 0) return 1;
    // The power of ten at or below the value. For 37 it is 10, and of the candidates 10, 20 and 50
    // the last is the first to reach 37; for 0.3 it is 0.1 and the result 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // The small tolerance keeps a value that is round but for a rounding error from being pushed
    // to the next step.
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-9)) return step * power;
    return 10 * power;
}

// One column of the timeline: a run of neighbouring frames with their mean and largest share. It
// is in a stretch as soon as one of its frames is.
struct Bin {
    size_t first = 0;  // indexes into the log's frames, end exclusive
    size_t end = 0;
    double mean = 0;
    double max = 0;
    bool in_stretch = false;
};

// Marks the frames that lie in stretches first, then goes over each bin's frames once for its sum,
// maximum and mark. The result is empty for a log without frames.
std::vector<Bin> BinFrames(const AnalysisLog& log, const AnalysisSummary& summary) {
    const size_t frames = log.frames.size();
    const size_t count = std::min<size_t>(frames, kTimelineBins);
    std::vector<uint8_t> in_stretch(frames, 0);
    // Stretches hold frame numbers, the marks go by index, and the first frame's number is the
    // difference between them, which supposes consecutive numbers. A number before the first frame
    // wraps to a huge size_t, so the one comparison below rejects both ends.
    const int first_number = frames ? log.frames.front().number : 0;
    for (const Stretch& stretch : summary.stretches)
        for (int n = stretch.first; n <= stretch.last; ++n)
            if (size_t(n - first_number) < frames) in_stretch[size_t(n - first_number)] = 1;
    std::vector<Bin> bins(count);
    for (size_t b = 0; b < count; ++b) {
        Bin& bin = bins[b];
        // Integer division spreads the remainder over the bins and leaves no gap, as each bin ends
        // where the next begins: 10 frames in 4 bins start at 0, 2, 5 and 7. There are never more
        // bins than frames, so each holds at least one and the mean below does not divide by zero.
        bin.first = b * frames / count;
        bin.end = (b + 1) * frames / count;
        double sum = 0;
        for (size_t i = bin.first; i < bin.end; ++i) {
            const double share = log.Share(log.frames[i]);
            sum += share;
            bin.max = std::max(bin.max, share);
            bin.in_stretch |= in_stretch[i] != 0;
        }
        bin.mean = sum / double(bin.end - bin.first);
    }
    return bins;
}

// Whether every frame has a time, in order: the axis is then labelled in
// time, else in frame numbers.
bool TimesInOrder(const AnalysisLog& log) {
    // Equal times pass. So does an empty log, but TimelineSvg has returned before it could ask
    // about one.
    for (size_t i = 0; i < log.frames.size(); ++i)
        if (!log.frames[i].time || (i > 0 && *log.frames[i].time < *log.frames[i - 1].time))
            return false;
    return true;
}

// A mark on the horizontal axis: its place in the SVG's units and its label as plain text, which
// TimelineSvg escapes.
struct Tick {
    double x;
    std::string label;
};

// The time axis's ticks: at a round step, each where the first frame at or
// after its time lies.
std::vector<Tick> TimeTicks(const AnalysisLog& log, double (*x_of)(size_t, size_t)) {
    // Needs at least one frame and a time on each, which TimesInOrder has checked by then.
    const double start = *log.frames.front().time, end = *log.frames.back().time;
    // The longest step stays when the span is too long for any candidate; such a video gets more
    // ticks than usual.
    double step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const double candidate : kTimeSteps) {
        // Steps are tried from the shortest up. For a span of 100 s, 10 s would make 10 intervals,
        // but 15 s makes 6.7 and is taken.
        if ((end - start) / candidate <= kMostTicks) {
            step = candidate;
            break;
        }
    }
    std::vector<Tick> ticks;
    const size_t frames = log.frames.size();
    // Starts at the first multiple of the step not before the start: from 12.3 s with a step of 5
    // s that is 15 s. The slack of 1e-9 keeps a tick at either end that rounding would otherwise
    // lose.
    for (double t = std::ceil(start / step - 1e-9) * step; t <= end + 1e-9; t += step) {
        // A binary search, which is right only because the times are in order. Ticks are thus
        // placed by frame index, like the bins, so they stay aligned with the plot even where
        // frames are unevenly spaced in time.
        const auto at = std::lower_bound(
            log.frames.begin(), log.frames.end(), t - 1e-9,
            [](const FrameRecord& frame, double time) { return *frame.time < time; });
        const size_t index = size_t(at - log.frames.begin());
        std::string label = Timecode(t, 0, step < 1);
        // A step under an hour needs no hours where the video has none.
        if (end < 3600 && label.size() > 3) label = label.substr(3);
        ticks.push_back({x_of(index, frames), label});
    }
    return ticks;
}

std::vector<Tick> FrameTicks(const AnalysisLog& log, double (*x_of)(size_t, size_t)) {
    const size_t frames = log.frames.size();
    const int first = log.frames.front().number, last = log.frames.back().number;
    // At least 1, so the step is a whole number of frames even in a short video. Frames 0 to 999
    // give 999 / 8 = 124.9, rounded up to 200, with ticks at 0, 200 and so on to 800.
    const double step = NiceCeiling(std::max(1.0, double(last - first) / kMostTicks));
    std::vector<Tick> ticks;
    for (double n = std::ceil(first / step) * step; n <= last; n += step)
        ticks.push_back({x_of(size_t(n - first), frames), std::to_string(int64_t(n))});
    return ticks;
}

// Maps a frame index to its left edge in the plot. The number of frames itself is a valid index
// and gives the right edge, which bins need for their exclusive ends: of 100 frames, 0 lies at 64,
// 50 at 524 and 100 at 984.
double XOf(size_t index, size_t frames) {
    return kPlotLeft +
           (kPlotRight - kPlotLeft) * double(index) / double(std::max<size_t>(frames, 1));
}

// Builds one element, closing it at once when it has no content. Attributes and content are pasted
// as they come, so the caller escapes any text in them.
std::string Svg(const std::string& tag, const std::string& attributes,
                const std::string& content = "") {
    return "<" + tag + " " + attributes +
           (content.empty() ? "/>" : ">" + content + "</" + tag + ">");
}

}  // namespace

// Works byte by byte in a single pass, so an ampersand it writes is not escaped again, and the
// bytes of multibyte UTF-8 characters pass unchanged. Both kinds of quotes are replaced too, which
// makes the result fit for attribute values as well as for text.
std::string HtmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four digits for each group of three bytes, a begun group counting as whole: 5 bytes take 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - at);
        // Up to three bytes fill 24 bits from the top, and missing ones stay zero.
        uint32_t group = uint32_t(bytes[at]) << 16;
        if (left > 1) group |= uint32_t(bytes[at + 1]) << 8;
        if (left > 2) group |= bytes[at + 2];
        // Digits are taken six bits at a time from the top; n bytes need n + 1 digits and the rest
        // is padding. The single byte 77 gives the digits 19 and 16, so "TQ==".
        for (size_t k = 0; k < 4; ++k)
            text += k <= left ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

std::string TimelineSvg(const AnalysisLog& log, const AnalysisSummary& summary) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      Fixed(kSvgWidth, 0) + " " + Fixed(kSvgHeight, 0) +
                      "\" role=\"img\" aria-label=\"share selected per frame\">";
    // The steps from here on need a first and a last frame, so an empty log gives an empty
    // drawing.
    if (log.frames.empty()) return svg + "</svg>";
    const std::vector<Bin> bins = BinFrames(log, summary);
    const size_t frames = log.frames.size();
    // Taking the threshold into account keeps its line inside the plot even when no frame reaches
    // it. With a most of 37 and a threshold of 5 the top is 50; with both at 0 it is 1.
    const double top = NiceCeiling(std::max(summary.max_share, summary.min_share));
    // SVG's y grows downwards, so a share of 0 lies at 216, half the top at 120 and the top at 24.
    // The cap holds a share that passes the top by NiceCeiling's tolerance inside the plot.
    const auto y_of = [&](double share) {
        return kPlotBottom - (kPlotBottom - kPlotTop) * std::min(share, top) / top;
    };

    // The stretches: bands behind the plot, one for each run of bins in one.
    for (size_t b = 0; b < bins.size();) {
        if (!bins[b].in_stretch) {
            ++b;
            continue;
        }
        // Goes to one past the run's last bin, so neighbouring bins share one rectangle without
        // seams between them.
        size_t e = b;
        while (e < bins.size() && bins[e].in_stretch)
            ++e;
        const double x0 = XOf(bins[b].first, frames), x1 = XOf(bins[e - 1].end, frames);
        // At least one unit wide, so that a short stretch in a long video can still be seen. The
        // width's closing quote is left out here; the text that follows in both rectangles begins
        // with it.
        const std::string x = "x=\"" + Fixed(x0) + "\" width=\"" + Fixed(std::max(x1 - x0, 1.0));
        svg += Svg("rect", "class=\"stretch\" " + x + "\" y=\"" + Fixed(kPlotTop) + "\" height=\"" +
                               Fixed(kPlotBottom - kPlotTop) + "\"");
        svg += Svg("rect", "class=\"lane\" " + x + "\" y=\"" + Fixed(kLaneTop) + "\" height=\"" +
                               Fixed(kLaneHeight) + "\"");
        b = e;
    }

    // The share axis: lines at 0, a half and the top, labelled.
    for (const double share : {0.0, top / 2, top}) {
        const std::string y = Fixed(y_of(share));
        svg += Svg("line", "class=\"grid\" x1=\"" + Fixed(kPlotLeft) + "\" x2=\"" +
                               Fixed(kPlotRight) + "\" y1=\"" + y + "\" y2=\"" + y + "\"");
        svg += Svg("text",
                   "class=\"axis\" x=\"" + Fixed(kPlotLeft - 6) + "\" y=\"" + y +
                       "\" text-anchor=\"end\" dominant-baseline=\"middle\"",
                   HtmlEscaped(MinShare(share)));
    }
    // A threshold of 0 would only fall on the axis itself, so it gets no line.
    if (summary.min_share > 0 && summary.min_share <= top) {
        const std::string y = Fixed(y_of(summary.min_share));
        svg += Svg("line", "class=\"threshold\" x1=\"" + Fixed(kPlotLeft) + "\" x2=\"" +
                               Fixed(kPlotRight) + "\" y1=\"" + y + "\" y2=\"" + y + "\"");
    }

    // Each bin's largest share as an area, its mean as a line over it.
    std::string area = "M" + Fixed(XOf(0, frames)) + " " + Fixed(y_of(0));
    std::string line;
    // Each bin adds two points of equal height to the area, which makes a flat step as wide as the
    // bin, but only one point, at its middle, to the line.
    for (const Bin& bin : bins) {
        const double x0 = XOf(bin.first, frames), x1 = XOf(bin.end, frames);
        const std::string most = Fixed(y_of(bin.max));
        area.append("L").append(Fixed(x0)).append(" ").append(most);
        area.append("L").append(Fixed(x1)).append(" ").append(most);
        line.append(line.empty() ? "M" : "L").append(Fixed((x0 + x1) / 2)).append(" ");
        line.append(Fixed(y_of(bin.mean)));
    }
    // Goes back down to the zero line at the right edge and closes the shape, so that the fill
    // ends at the axis.
    area += "L" + Fixed(XOf(frames, frames)) + " " + Fixed(y_of(0)) + "Z";
    svg += Svg("path", "class=\"most\" d=\"" + area + "\"");
    svg += Svg("path", "class=\"mean\" d=\"" + line + "\"");

    // The time axis (frame numbers where the times are not known).
    const bool timed = TimesInOrder(log);
    // TimeTicks reads every frame's time without checking, so it may be called only when
    // TimesInOrder holds.
    const std::vector<Tick> ticks = timed ? TimeTicks(log, XOf) : FrameTicks(log, XOf);
    svg +=
        Svg("line", "class=\"axisline\" x1=\"" + Fixed(kPlotLeft) + "\" x2=\"" + Fixed(kPlotRight) +
                        "\" y1=\"" + Fixed(kPlotBottom) + "\" y2=\"" + Fixed(kPlotBottom) + "\"");
    for (const Tick& tick : ticks) {
        const std::string x = Fixed(tick.x);
        svg += Svg("line", "class=\"axisline\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
                               Fixed(kPlotBottom) + "\" y2=\"" + Fixed(kPlotBottom + 5) + "\"");
        svg += Svg("text",
                   "class=\"axis\" x=\"" + x + "\" y=\"" + Fixed(kPlotBottom + 18) +
                       "\" text-anchor=\"middle\"",
                   HtmlEscaped(tick.label));
    }
    svg += Svg("text",
               "class=\"axis\" x=\"" + Fixed((kPlotLeft + kPlotRight) / 2) + "\" y=\"" +
                   Fixed(kSvgHeight - 6) + "\" text-anchor=\"middle\"",
               timed ? "time" : "frame");
    return svg + "</svg>";
}

// The log and the summary are read through pointers without a check, so both must be set, and they
// must come from the same run for the table and the chart to agree.
std::string ReportHtml(const ReportContents& contents) {
    const AnalysisLog& log = *contents.log;
    const AnalysisSummary& summary = *contents.summary;
    const std::string title = "Kestrova analysis of " + contents.input;
    // The policy admits only data: images and inline styles. A script, a web font or an image from
    // a file added to this page would not load unless the policy changed too.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing is loaded from anywhere: the page is all there is.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src data:; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        HtmlEscaped(title) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em auto;max-width:70em;padding:0 1em;"
        "color:#1d1d1f;background:#fff;line-height:1.4}\n"
        "h1{font-size:1.5em;word-break:break-all}h2{font-size:1.15em;margin-top:1.6em}\n"
        ".verdict{font-size:1.2em;padding:.6em .9em;border-left:.3em solid #b3261e;"
        "background:#fbeeee}\n.verdict.clean{border-color:#2e7d32;background:#edf6ee}\n"
        "table{border-collapse:collapse}td,th{padding:.2em .8em .2em 0;text-align:left;"
        "vertical-align:top}\nth{font-weight:600}td.n{text-align:right;"
        "font-variant-numeric:tabular-nums}\n"
        "svg{width:100%;height:auto;display:block}\n"
        "svg .stretch{fill:#fbe3e1}svg .lane{fill:#d93025}svg .grid{stroke:#ddd}svg "
        ".axisline{stroke:#555}"
        "svg .threshold{stroke:#b3261e;stroke-dasharray:4 3}"
        "svg .most{fill:#9ec5e8}svg .mean{fill:none;stroke:#1565c0;stroke-width:1.5}"
        "svg .axis{font-size:12px;fill:#333}\n"
        ".key span{display:inline-block;width:1em;height:.7em;margin:0 .3em 0 1em}\n"
        "figure{margin:1em 0}figure img{max-width:100%;height:auto;image-rendering:pixelated}\n"
        "pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap;word-break:break-all}\n"
        "footer{margin-top:2em;color:#666;font-size:.9em}\n"
        "</style>\n</head>\n<body>\n<h1>" +
        HtmlEscaped(title) + "</h1>\n";

    // The colour follows from the stretches alone: a video with single frames above the threshold
    // but no stretch is still shown as clean.
    const bool clean = summary.stretches.empty();
    html += "<p class=\"verdict" + std::string(clean ? " clean" : "") + "\">" +
            HtmlEscaped(Verdict(summary)) + "</p>\n";

    // The summary, as the command prints it, in a table.
    const auto row = [](const std::string& name, const std::string& value) {
        // Both cells are escaped here, so callers pass plain text; a value escaped beforehand
        // would show its escapes.
        return "<tr><th>" + HtmlEscaped(name) + "</th><td>" + HtmlEscaped(value) + "</td></tr>\n";
    };
    html += "<table>\n";
    std::string frames = std::to_string(summary.frames) + " of " + std::to_string(log.width) + "x" +
                         std::to_string(log.height);
    if (!log.frames.empty() && log.frames.back().time)
        frames += ", " + Timecode(log.frames.front().time, log.frames.front().number) + " to " +
                  Timecode(log.EndOf(log.frames.back()), log.frames.back().number);
    html += row("frames", frames);
    // Without frames there is nothing to divide by, and the table keeps its first row only.
    if (summary.frames > 0) {
        // The word follows the number directly and so brings its own leading space. With 30 of 240
        // frames it gives "30 (12.5 %)", or "30 frames (12.5 %)" with " frames".
        const auto of_frames = [&](int64_t count, const char* what) {
            return std::to_string(count) + what + " (" +
                   Fixed(100.0 * double(count) / double(summary.frames)) + " %)";
        };
        html += row("with a selection", of_frames(summary.frames_selected, "") + ", above " +
                                            MinShare(summary.min_share) + ": " +
                                            of_frames(summary.frames_above, ""));
        html += row("selected per frame",
                    "mean " + Percent(summary.mean_share) + ", 95th percentile " +
                        Percent(summary.p95_share) + ", most " + Percent(summary.max_share) +
                        " (frame " + std::to_string(summary.max_frame) +
                        (summary.max_time ? ", " + Timecode(summary.max_time, 0) : "") + ")");
        html += row("stretches above " + MinShare(summary.min_share),
                    std::to_string(summary.stretches.size()) + ", " +
                        of_frames(summary.frames_in_stretches, " frames"));
    }
    html += "</table>\n";

    html += "<h2>Share of each frame selected</h2>\n" + TimelineSvg(log, summary) +
            "\n<p class=\"key\"><span style=\"background:#1565c0\"></span>mean"
            "<span style=\"background:#9ec5e8\"></span>most, of the frames in each of " +
            std::to_string(std::min<size_t>(log.frames.size(), kTimelineBins)) + " columns" +
            "<span style=\"background:#d93025\"></span>stretches above " +
            HtmlEscaped(MinShare(summary.min_share)) + " (the dashed line)</p>\n";

    html += "<h2>The most combed frames</h2>\n";
    // An empty list has two causes, a build that cannot draw and a video with nothing selected,
    // and the reader is told which. The loop below then adds nothing.
    if (!contents.thumbnails_built)
        html +=
            "<p>This kestrova was built without cairo, fontconfig and libpng, so it draws "
            "no frames.</p>\n";
    else if (contents.thumbnails.empty())
        html += "<p>No frame has anything selected.</p>\n";
    for (const Thumbnail& thumbnail : contents.thumbnails) {
        const std::string caption =
            "frame " + std::to_string(thumbnail.frame) +
            (thumbnail.time ? ", " + Timecode(thumbnail.time, thumbnail.frame) : "") + ": " +
            Percent(thumbnail.share) + " selected";
        // The image is held in the address itself, which is what the page's policy allows. Base64
        // has no characters that would need escaping in an attribute.
        html += "<figure><img alt=\"" +
                HtmlEscaped("source, result and selection of " + thumbnail.area) +
                "\" src=\"data:image/png;base64," + Base64(thumbnail.png) + "\"><figcaption>" +
                HtmlEscaped(caption) + "</figcaption></figure>\n";
    }

    if (!summary.stretches.empty()) {
        html +=
            "<h2>Stretches</h2>\n<table>\n<tr><th>from</th><th>to</th><th>frames</th>"
            "<th>mean</th><th>most</th></tr>\n";
        // The table is limited to the longest stretches, so that a video with very many of them
        // does not swamp the page.
        for (const Stretch& stretch : LongestStretches(summary.stretches, kReportedStretches))
            html += "<tr><td>" + HtmlEscaped(Timecode(stretch.start, stretch.first)) + "</td><td>" +
                    HtmlEscaped(Timecode(stretch.end, stretch.last)) + "</td><td class=\"n\">" +
                    std::to_string(stretch.first) + "\u2013" + std::to_string(stretch.last) +
                    "</td><td class=\"n\">" + HtmlEscaped(Percent(stretch.mean_share)) +
                    "</td><td class=\"n\">" + HtmlEscaped(Percent(stretch.max_share)) +
                    "</td></tr>\n";
        html += "</table>\n";
        // Says that the table was cut; with exactly the limit nothing is missing and no note
        // appears.
        if (summary.stretches.size() > kReportedStretches)
            html += "<p>The " + std::to_string(kReportedStretches) + " longest of " +
                    std::to_string(summary.stretches.size()) +
                    " stretches; the JSON (--json) lists them all.</p>\n";
    }

    // The command line is escaped like other text, and the style's pre-wrap keeps its spaces while
    // breaking long lines.
    html += "<h2>Command</h2>\n<pre>" + HtmlEscaped(contents.command_line) + "</pre>\n";
    html += "<footer>Made by kestrova " + HtmlEscaped(contents.version) +
            (contents.analysis_only ? ", analysing (nothing was filtered)" : ", filtering") +
            ".</footer>\n</body>\n</html>\n";
    return html;
}

}  // namespace cli
