// What the analysis makes of per-frame counts: the stretches at the edges of
// the share and of the gap they bridge, the percentile, the times and the
// verdict's three forms, and the JSON's strings and numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/analysis/analysis.h"
#include "cli/analysis/analysis_json.h"
#include "cli/analysis/report.h"

namespace {

using cli::AnalysisLog;
using cli::AnalysisSummary;

// Frames of 100 macropixels (20 x 10) at 30000/1001, each selecting as many
// as `selected` says, from frame `first` on.
AnalysisLog LogOf(const std::vector<int64_t>& selected, int first = 0) {
    AnalysisLog log;
    log.width = 20;
    log.height = 10;
    log.rate_numerator = 30000;
    log.rate_denominator = 1001;
    for (size_t i = 0; i < selected.size(); ++i) {
        const int number = first + int(i);
        log.frames.push_back({number,
                              cli::FrameTime(std::nullopt, number, 30000, 1001),
                              {selected[i], selected[i] / 2}});
    }
    return log;
}

std::vector<std::pair<int, int>> Stretches(const AnalysisSummary& summary) {
    std::vector<std::pair<int, int>> spans;
    for (const cli::Stretch& stretch : summary.stretches)
        spans.emplace_back(stretch.first, stretch.last);
    return spans;
}

// Above the share is more than it; gaps of up to a second of frames (30 at
// this rate) below it are bridged, 31 are not.
TEST(Analysis, StretchesBridgeGapsOfUpToASecond) {
    const struct {
        std::vector<int64_t> selected;
        std::vector<std::pair<int, int>> stretches;
    } cases[] = {
        {{0, 2, 2, 1, 0}, {{1, 2}}},  // 1 of 100 is not above 1 %
        {[] {
             std::vector<int64_t> s(40, 0);
             s[2] = s[33] = 5;  // a gap of 30
             return s;
         }(),
         {{2, 33}}},
        {[] {
             std::vector<int64_t> s(40, 0);
             s[2] = s[34] = 5;  // a gap of 31
             return s;
         }(),
         {{2, 2}, {34, 34}}},
        {{5, 5, 5}, {{0, 2}}},
        {{0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        const AnalysisSummary summary = cli::Summarize(LogOf(c.selected, 7), 1.0);
        std::vector<std::pair<int, int>> want;
        for (const auto& [first, last] : c.stretches)
            want.emplace_back(first + 7, last + 7);
        EXPECT_EQ(Stretches(summary), want);
    }
}

// A second of frames at any rate the header can give: 1 at least, and no
// more than an int holds.
TEST(Analysis, FramesInSecondsAtEveryRate) {
    EXPECT_EQ(cli::FramesIn(1, 30000, 1001), 30);
    EXPECT_EQ(cli::FramesIn(2, 25, 1), 50);
    EXPECT_EQ(cli::FramesIn(1, 1, 1000000), 1);
    EXPECT_EQ(cli::FramesIn(2, 4294967295u, 1), std::numeric_limits<int>::max());
}

TEST(Analysis, SummaryOfTheSharesPerFrame) {
    // Thirty frames, 29 .. 0 selected of 100: the 95th percentile by
    // nearest rank is the 29th smallest share, 28 %.
    std::vector<int64_t> selected;
    for (int n = 0; n < 30; ++n)
        selected.push_back(29 - n);
    const AnalysisSummary summary = cli::Summarize(LogOf(selected), 9.5);
    EXPECT_EQ(summary.frames, 30);
    EXPECT_EQ(summary.frames_selected, 29);
    EXPECT_EQ(summary.frames_above, 20);  // 10 .. 29 %
    EXPECT_DOUBLE_EQ(summary.p95_share, 28);
    EXPECT_DOUBLE_EQ(summary.mean_share, 14.5);
    EXPECT_DOUBLE_EQ(summary.max_share, 29);
    EXPECT_EQ(summary.max_frame, 0);
    EXPECT_EQ(summary.totals.selected, 435);
    ASSERT_EQ(summary.stretches.size(), 1u);
    const cli::Stretch& stretch = summary.stretches[0];
    EXPECT_EQ(stretch.frames(), 20);
    EXPECT_DOUBLE_EQ(stretch.mean_share, 19.5);
    // From the start of its first frame to the end of its last.
    EXPECT_DOUBLE_EQ(*stretch.start, 0);
    EXPECT_NEAR(*stretch.end, 20 * 1001 / 30000.0, 1e-9);
}

TEST(Analysis, TimecodesAndVerdicts) {
    EXPECT_EQ(cli::Timecode(59.999, 1), "00:00:59.99");
    EXPECT_EQ(cli::Timecode(3600 + 62.5, 1, false), "01:01:03");
    EXPECT_EQ(cli::Timecode(std::nullopt, 12), "frame 12");

    EXPECT_EQ(cli::Verdict(cli::Summarize(LogOf({}), 1)), "no frames to analyse");
    EXPECT_EQ(cli::Verdict(cli::Summarize(LogOf({0, 0}), 1)),
              "no comb found with these parameters: nothing to filter");
    EXPECT_EQ(cli::Verdict(cli::Summarize(LogOf({0, 1, 1}), 1)),
              "a little comb in 2 of 3 frames, none above 1 % of the frame: little to filter");
    // Whole seconds for a stretch of 10 s or more, the nearest.
    std::vector<int64_t> long_one(400, 0);
    for (int n = 45; n < 380; ++n)
        long_one[size_t(n)] = 3;
    EXPECT_EQ(cli::Verdict(cli::Summarize(LogOf(long_one), 1)),
              "comb in 84 % of frames, in 00:00:02\u201300:00:13: worth filtering");
    EXPECT_EQ(cli::Verdict(cli::Summarize(LogOf({3, 0, 0}), 1)),
              "comb in 33 % of frames, in 00:00:00.00\u201300:00:00.03: worth filtering");
    // Without times, frame numbers.
    AnalysisLog untimed = LogOf({3, 3, 0});
    untimed.rate_numerator = untimed.rate_denominator = 0;
    for (cli::FrameRecord& frame : untimed.frames)
        frame.time.reset();
    EXPECT_EQ(cli::Verdict(cli::Summarize(untimed, 1)),
              "comb in 67 % of frames, in frames 0\u20131: worth filtering");
}

TEST(AnalysisJson, StringsAndNumbers) {
    EXPECT_EQ(cli::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(cli::JsonString("caf\xc3\xa9 \xe2\x80\x93"), "\"caf\xc3\xa9 \xe2\x80\x93\"");
    // Bytes that are not UTF-8: a lone continuation, an overlong form, a
    // surrogate, a sequence cut short.
    EXPECT_EQ(cli::JsonString("\x80|\xc0\xaf|\xed\xa0\x80|\xe2\x80"),
              "\"\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd\"");
    EXPECT_EQ(cli::JsonNumber(2.5, 4), "2.5");
    EXPECT_EQ(cli::JsonNumber(3.0, 4), "3");
    EXPECT_EQ(cli::JsonNumber(-0.00001, 4), "0");
    EXPECT_EQ(cli::JsonNumber(std::nullopt, 4), "null");
}

TEST(Report, EscapesAndEncodes) {
    EXPECT_EQ(cli::HtmlEscaped("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
    EXPECT_EQ(cli::Base64({}), "");
    EXPECT_EQ(cli::Base64({'f'}), "Zg==");
    EXPECT_EQ(cli::Base64({'f', 'o'}), "Zm8=");
    EXPECT_EQ(cli::Base64({'f', 'o', 'o', 0xff}), "Zm9v/w==");
}

}  // namespace
