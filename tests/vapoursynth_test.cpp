// The VapourSynth plugin in vspipe, fed the frames of a y4m file through
// tests/vapoursynth/y4m_source.py, against the kestrova command on the same
// file: the same bytes, and KestrovaChanged and KestrovaSelected the
// command's --stats figures; Analyze's figures and frames as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/chroma_rows.h"
#include "convert/frames.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Image;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WriteFile;

// The frames of a test stream. Most are small; wide ones take the filter
// longer than y4m_source.py takes to feed them (their rows are few), so that
// eight threads filter several at once.
struct Geometry {
    int width = 96;
    int height = 48;
    int frames = 6;
};
constexpr Geometry kWide{4096, 64, 40};

// A y4m stream's chroma format: its C tag at 8 bits, how far the chroma
// planes are subsampled across and down, and the engine's name for it.
struct ChromaFormat {
    const char* tag;
    int step_w;
    int step_h;
    convert::Chroma chroma;
};
constexpr ChromaFormat k422{"422", 2, 1, convert::Chroma::k422};
constexpr ChromaFormat k420{"420jpeg", 2, 2, convert::Chroma::k420PerField};
constexpr ChromaFormat k411{"411", 4, 1, convert::Chroma::k411};

// The C tag at `depth` bits: C420p10, C422p16.
std::string ChromaTag(const ChromaFormat& chroma, int depth) {
    if (depth == 8) return chroma.tag;
    return std::string(chroma.tag, 3) + "p" + std::to_string(depth);
}

// Whether frame `n` of a stream of this I tag is interlaced: all but
// progressive ones are, and a stream of mixed frames (Im) has interlaced and
// progressive frames in turn.
bool ByField(char interlacing, int n) {
    return interlacing == 'm' ? n % 2 == 0 : interlacing != 'p';
}

std::string FrameLine(char interlacing, int n) {
    if (interlacing != 'm') return "FRAME";
    return ByField(interlacing, n) ? "FRAME Itii" : "FRAME Itpp";
}

// The planar bytes of woven frame `n`: the luma of a block that moves
// between the fields, with chroma of its own that moves with it, and seeded
// noise in the chroma, so that which chroma rows are widened into which luma
// rows shows in the repaired areas; and comb in the top rows, which check
// mode leaves unpainted. 4:2:0 chroma rows are sampled from the luma rows
// they feed (by field or by frame, as the stream says). Deeper samples are
// these shifted up, with seeded noise in the bits below the top eight, so
// that the repair shows at full depth while the selection stays the 8-bit
// frame's; 16-bit words are little-endian.
std::string PlanarFrame(const Geometry& size, const ChromaFormat& chroma, int depth, bool by_field,
                        int n) {
    const Image image = testing_support::WovenImage(size.width, size.height, n);
    std::mt19937 random(uint32_t(1000 + n));
    const int chroma_width = size.width / chroma.step_w;
    const int chroma_height = size.height / chroma.step_h;
    std::string luma(size_t(size.width * size.height), '\0');
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            luma[size_t(y * size.width + x)] =
                y < 6 && x >= 8 && x < 24 ? char(y % 2 ? 200 : 40) : char(image.row(y)[2 * x]);
    std::string u(size_t(chroma_width * chroma_height), '\0'), v = u;
    for (int c = 0; c < chroma_height; ++c) {
        const int y = chroma.step_h == 1
                          ? c
                          : convert::LumaRowsFor(c, size.height,
                                                 by_field ? convert::ChromaRows::kPerField
                                                          : convert::ChromaRows::kPerFrame)
                                .rows[0];
        for (int x = 0; x < chroma_width; ++x) {
            // Macropixel m of a YUY2 row holds U at 4m + 1 and V at 4m + 3.
            const uint8_t* macropixel = image.row(y) + 4 * (x * chroma.step_w / 2);
            const auto noisy = [&](uint8_t sample) { return char(sample - 8 + random() % 17); };
            u[size_t(c * chroma_width + x)] = noisy(macropixel[1]);
            v[size_t(c * chroma_width + x)] = noisy(macropixel[3]);
        }
    }
    const std::string frame = luma + u + v;
    if (depth == 8) return frame;
    const int shift = depth - 8;
    std::string deep(2 * frame.size(), '\0');
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint32_t sample =
            uint32_t(uint8_t(frame[i])) << shift | (random() & ((1u << shift) - 1));
        deep[2 * i] = char(sample & 0xff);
        deep[2 * i + 1] = char(sample >> 8);
    }
    return deep;
}

std::string Stream(const Geometry& size, const ChromaFormat& chroma, char interlacing,
                   int depth = 8) {
    std::string stream = "YUV4MPEG2 W" + std::to_string(size.width) + " H" +
                         std::to_string(size.height) + " F30000:1001 I" + interlacing + " A1:1 C" +
                         ChromaTag(chroma, depth) + "\n";
    for (int n = 0; n < size.frames; ++n)
        stream += FrameLine(interlacing, n) + "\n" +
                  PlanarFrame(size, chroma, depth, ByField(interlacing, n), n);
    return stream;
}

convert::PlanarFormat FormatOf(const Geometry& size, const ChromaFormat& chroma, int depth) {
    return {size.width, size.height, chroma.chroma, depth};
}

// The planar bytes of each frame of a y4m stream, without the FRAME lines.
std::vector<std::string> FramePayloads(const std::string& stream, size_t frame_bytes) {
    std::vector<std::string> frames;
    size_t start = stream.find('\n') + 1;
    while (start < stream.size() && stream.compare(start, 5, "FRAME") == 0) {
        const size_t line_end = stream.find('\n', start);
        if (line_end == std::string::npos) break;
        frames.push_back(stream.substr(line_end + 1, frame_bytes));
        start = line_end + 1 + frame_bytes;
    }
    return frames;
}

// Where two frames first differ, or "" when they are the same.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    if (expected.size() != actual.size())
        return std::to_string(actual.size()) + " bytes, not " + std::to_string(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return "byte " + std::to_string(i) + " is " + std::to_string(uint8_t(actual[i])) +
                   ", not " + std::to_string(uint8_t(expected[i]));
    return "";
}

// The counts of the command's --stats file (frame,time,selected,changed,
// percent), frame by frame.
struct StatsCounts {
    std::vector<int64_t> selected;
    std::vector<int64_t> changed;
};
StatsCounts ReadStats(const std::string& csv) {
    StatsCounts counts;
    size_t at = csv.find('\n');  // after the heading
    while (at != std::string::npos && at + 1 < csv.size()) {
        long long frame = 0, selected = 0, changed = 0;
        double time = 0;
        if (std::sscanf(csv.c_str() + at + 1, "%lld,%lf,%lld,%lld", &frame, &time, &selected,
                        &changed) != 4)
            break;
        counts.selected.push_back(selected);
        counts.changed.push_back(changed);
        at = csv.find('\n', at + 1);
    }
    return counts;
}

// The values of a frame property, frame by frame, in vspipe's --json file.
std::vector<int64_t> PropertyValues(const std::string& json, const std::string& name) {
    std::vector<int64_t> values;
    const std::string key = "\"" + name + "\": ";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
        values.push_back(std::strtoll(json.c_str() + at + key.size(), nullptr, 10));
    return values;
}

// What a frame stream is filtered into: each frame's planar bytes and its
// counts.
struct Filtered {
    std::vector<std::string> frames;
    StatsCounts counts;
};

// Parameters as the function's arguments and as the command's options; those
// not given keep both defaults.
struct Params {
    std::optional<int> pass1 = {}, pass2 = {}, w = {};
    bool checkmode = false;

    std::string Arguments() const {
        std::string arguments;
        const auto add = [&](const char* name, const std::optional<int>& value) {
            if (value) arguments += std::string(", ") + name + "=" + std::to_string(*value);
        };
        add("pass1", pass1);
        add("pass2", pass2);
        add("w", w);
        if (checkmode) arguments += ", checkmode=1";
        return arguments;
    }
    std::vector<std::string> Options() const {
        std::vector<std::string> options;
        const auto add = [&](const char* name, const std::optional<int>& value) {
            if (value) options.insert(options.end(), {name, std::to_string(*value)});
        };
        add("--pass1", pass1);
        add("--pass2", pass2);
        add("--w", w);
        if (checkmode) options.push_back("--checkmode");
        return options;
    }
};

class VapourSynth : public testing_support::Cli {
  protected:
    static void SetUpTestSuite() {
        // vspipe's libraries and Python module, from where they were built.
        const auto prepend = [](const char* variable, const char* value) {
            const char* old = std::getenv(variable);
            setenv(variable, old && *old ? (std::string(value) + ":" + old).c_str() : value, 1);
        };
        prepend("LD_LIBRARY_PATH", KESTROVA_VAPOURSYNTH_LIBDIR);
        prepend("PYTHONPATH", KESTROVA_VAPOURSYNTH_PYTHONPATH);
    }

    // A script that loads the plugin from the build, with `body` after it;
    // `clip` is the frames of in.y4m when the body uses it.
    std::string Script(const std::string& body, int threads = 8) const {
        return "import sys\n"
               "sys.path.insert(0, '" KESTROVA_TESTS_DIR
               "/vapoursynth')\n"
               "import vapoursynth as vs\n"
               "from y4m_source import y4m_source\n"
               "core = vs.core\n"
               "core.num_threads = " +
               std::to_string(threads) +
               "\n"
               "core.std.LoadPlugin('" KESTROVA_VAPOURSYNTH_PLUGIN
               "')\n"
               "def clip():\n"
               "    return y4m_source(core, '" +
               Path("in.y4m").string() + "')\n" + body + "\n";
    }

    // What the command makes of in.y4m, frames of `format` (each call
    // replacing the last one's).
    Filtered CommandOn(const Params& params, const convert::PlanarFormat& format) const {
        std::vector<std::string> args = params.Options();
        args.insert(args.end(), {"--quiet", "-y", "--stats", Path("stats.csv"), Path("in.y4m"),
                                 Path("expected.y4m")});
        const Result run = Kestrova(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return {FramePayloads(ReadFile(Path("expected.y4m")), format.frame_bytes()),
                ReadStats(ReadFile(Path("stats.csv")))};
    }

    // vspipe on `script`, its y4m output in out.y4m and the properties of
    // every frame in props.json.
    Result Vspipe(const std::string& script) const {
        WriteFile(Path("script.vpy"), script);
        std::vector<std::string> argv{
            KESTROVA_VSPIPE,    "-c",           "y4m", "-j", Path("props.json"),
            Path("script.vpy"), Path("out.y4m")};
        // In a sanitizer build the plugin is instrumented and vspipe is not:
        // the runtime goes first, and Python's own leaks are not the plugin's.
        if (const char* runtime = std::getenv("KESTROVA_ASAN_RUNTIME"))
            argv.insert(argv.begin(), {"env", std::string("LD_PRELOAD=") + runtime,
                                       "ASAN_OPTIONS=detect_leaks=0"});
        return Run(argv);
    }
};

TEST_F(VapourSynth, MatchesTheCommandFrameForFrame) {
    const struct {
        const char* name;
        ChromaFormat chroma;
        char interlacing;  // the y4m I tag: _FieldBased 2, 1, 0, none; m per frame
        Params params;
        int threads = 8;
        Geometry size = {};
        int depth = 8;
    } cases[] = {
        {"4:2:2 at the defaults", k422, 't', {}},
        {"4:2:2 on one thread", k422, 't', {}, 1},
        {"4:2:2 of wide frames", k422, 't', {}, 8, kWide},
        {"4:2:2 of wide frames on one thread", k422, 't', {}, 1, kWide},
        {"4:2:2 with seeds only", k422, 'b', {.pass1 = 30, .pass2 = 0, .w = -1}},
        {"4:2:2 in check mode", k422, 't', {.checkmode = true}},
        {"4:2:0 top field first", k420, 't', {}},
        {"4:2:0 bottom field first, wide gaps", k420, 'b', {.pass1 = 40, .pass2 = 20, .w = 12}},
        {"4:2:0 of unknown order", k420, '?', {}},
        {"4:2:0 progressive", k420, 'p', {}},
        {"4:2:0 progressive in check mode", k420, 'p', {.checkmode = true}},
        {"4:2:0 of mixed frames", k420, 'm', {.pass1 = 30}},
        {"4:2:0 of mixed frames on one thread", k420, 'm', {.pass1 = 30}, 1},
        {"4:2:0 of wide mixed frames", k420, 'm', {}, 8, kWide},
        {"4:1:1 at the defaults", k411, 't', {}},
        {"4:1:1 with wide gaps", k411, 'b', {.pass1 = 40, .pass2 = 20, .w = 12}},
        {"4:1:1 in check mode", k411, 't', {.checkmode = true}},
        {"4:1:1 of wide frames", k411, 't', {}, 8, kWide},
        {"4:2:2 at 10 bits", k422, 't', {}, 8, {}, 10},
        {"4:2:2 at 10 bits of wide frames", k422, 't', {}, 8, kWide, 10},
        {"4:2:2 at 9 bits, seeds only", k422, 'b', {.pass1 = 30, .pass2 = 0, .w = -1}, 8, {}, 9},
        {"4:2:2 at 12 bits, wide gaps", k422, 'b', {.pass1 = 40, .pass2 = 20, .w = 12}, 8, {}, 12},
        {"4:2:2 at 16 bits", k422, 't', {}, 8, {}, 16},
        {"4:2:2 at 16 bits in check mode", k422, 't', {.checkmode = true}, 8, {}, 16},
        {"4:2:0 at 10 bits of mixed frames", k420, 'm', {.pass1 = 30}, 8, {}, 10},
        {"4:2:0 at 10 bits progressive in check mode", k420, 'p', {.checkmode = true}, 8, {}, 10},
        {"4:2:0 at 16 bits bottom field first", k420, 'b', {}, 8, {}, 16},
        {"4:2:0 at 16 bits of wide mixed frames on one thread", k420, 'm', {}, 1, kWide, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = Stream(c.size, c.chroma, c.interlacing, c.depth);
        WriteFile(Path("in.y4m"), stream);
        const convert::PlanarFormat format = FormatOf(c.size, c.chroma, c.depth);
        const Filtered expected = CommandOn(c.params, format);
        const Result run = Vspipe(Script(
            "core.kestrova.Kestrova(clip()" + c.params.Arguments() + ").set_output()", c.threads));
        ASSERT_EQ(run.status, 0) << run.err;

        const std::vector<std::string> actual =
            FramePayloads(ReadFile(Path("out.y4m")), format.frame_bytes());
        ASSERT_EQ(expected.frames.size(), size_t(c.size.frames));
        ASSERT_EQ(actual.size(), expected.frames.size());
        for (size_t n = 0; n < expected.frames.size(); ++n)
            EXPECT_EQ(FirstDifference(expected.frames[n], actual[n]), "") << "frame " << n;

        EXPECT_THAT(expected.counts.changed, testing::Contains(testing::Gt(0)));
        const std::string props = ReadFile(Path("props.json"));
        EXPECT_EQ(PropertyValues(props, "KestrovaChanged"), expected.counts.changed);
        EXPECT_EQ(PropertyValues(props, "KestrovaSelected"), expected.counts.selected);
    }
}

// Analyze passes the frames on as they are, with the command's selected
// count and _Combed set where it is not 0; it takes no checkmode.
TEST_F(VapourSynth, AnalyzeGivesTheCommandsSelectionOnTheFramesAsTheyAre) {
    const struct {
        const char* name;
        ChromaFormat chroma;
        char interlacing;
        Params params;
        int threads = 8;
        Geometry size = {};
        int depth = 8;
    } cases[] = {
        {"4:2:2 at the defaults", k422, 't', {}},
        {"4:2:0 of mixed frames, wide gaps", k420, 'm', {.pass1 = 40, .pass2 = 20, .w = 12}},
        {"4:1:1 of wide frames on one thread", k411, 'b', {}, 1, kWide},
        {"4:2:0 at 10 bits, seeds only", k420, 't', {.pass1 = 30, .pass2 = 0}, 8, {}, 10},
        {"4:2:2 at 16 bits of wide frames", k422, 't', {}, 8, kWide, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = Stream(c.size, c.chroma, c.interlacing, c.depth);
        WriteFile(Path("in.y4m"), stream);
        const convert::PlanarFormat format = FormatOf(c.size, c.chroma, c.depth);
        const Filtered expected = CommandOn(c.params, format);
        // Two flat frames after the clip's select nothing.
        const Result run =
            Vspipe(Script("core.kestrova.Analyze(clip() + core.std.BlankClip(clip(), "
                          "length=2)" +
                              c.params.Arguments() + ").set_output()",
                          c.threads));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> frames = FramePayloads(stream, format.frame_bytes());
        const std::vector<std::string> passed =
            FramePayloads(ReadFile(Path("out.y4m")), format.frame_bytes());
        ASSERT_EQ(passed.size(), frames.size() + 2);
        EXPECT_EQ(
            std::vector<std::string>(passed.begin(), passed.begin() + ptrdiff_t(frames.size())),
            frames);
        const std::string props = ReadFile(Path("props.json"));
        std::vector<int64_t> selected = expected.counts.selected;
        selected.insert(selected.end(), {0, 0});
        EXPECT_EQ(PropertyValues(props, "KestrovaSelected"), selected);
        std::vector<int64_t> combed;
        for (const int64_t count : selected)
            combed.push_back(count > 0);
        EXPECT_THAT(combed, testing::Contains(1));
        EXPECT_EQ(PropertyValues(props, "_Combed"), combed);
        EXPECT_TRUE(PropertyValues(props, "KestrovaChanged").empty());
    }
    const Result checkmode =
        Vspipe(Script("core.kestrova.Analyze(clip(), checkmode=1).set_output()"));
    EXPECT_EQ(checkmode.status, 1);
    EXPECT_THAT(checkmode.err, HasSubstr("checkmode"));
}

TEST_F(VapourSynth, RefusesOtherClipsAtCreationNamingTheProblem) {
    const struct {
        const char* clip;
        const char* message;
    } cases[] = {
        {"core.std.BlankClip(format=vs.RGB24)",
         "Kestrova: RGB24 is not supported; the clip must be YUV422P8 to YUV422P16, YUV420P8 to "
         "YUV420P16 or YUV411P8 (YUV 4:2:2 or 4:2:0 of 8 to 16 bits, or 4:1:1 of 8 bits, in "
         "integer samples), which core.resize converts to"},
        {"core.std.BlankClip(format=vs.YUV444P8)", "Kestrova: YUV444P8 is not supported"},
        {"core.std.BlankClip(format=vs.YUV444P16)", "Kestrova: YUV444P16 is not supported"},
        {"core.std.BlankClip(format=vs.YUV410P8)", "Kestrova: YUV410P8 is not supported"},
        {"core.std.BlankClip(format=core.query_video_format(vs.YUV, vs.INTEGER, 10, 2, 0))",
         "Kestrova: YUV411P10 is not supported"},
        {"core.std.BlankClip(format=core.query_video_format(vs.YUV, vs.INTEGER, 17, 1, 0))",
         "Kestrova: YUV422P17 is not supported"},
        {"core.std.BlankClip(format=core.query_video_format(vs.YUV, vs.FLOAT, 16, 1, 1))",
         "Kestrova: YUV420PH is not supported"},
        {"core.std.BlankClip(format=core.query_video_format(vs.YUV, vs.FLOAT, 32, 1, 0))",
         "Kestrova: YUV422PS is not supported"},
        {"core.std.BlankClip(format=vs.GRAY8)", "Kestrova: Gray8 is not supported"},
        {"core.std.Splice([core.std.BlankClip(format=vs.YUV420P8), "
         "core.std.BlankClip(format=vs.YUV422P8)], mismatch=True)",
         "Kestrova: clips whose format varies from frame to frame are not supported"},
        {"core.std.Splice([core.std.BlankClip(format=vs.YUV420P8, width=720), "
         "core.std.BlankClip(format=vs.YUV420P8, width=704)], mismatch=True)",
         "Kestrova: clips whose frame size varies are not supported"},
        {"core.std.BlankClip(format=vs.YUV422P8, width=65538, height=2)",
         "rows of more than 32768 macropixels"},
        {"core.std.BlankClip(format=vs.YUV420P16, width=65538, height=2)",
         "rows of more than 32768 macropixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        const Result run =
            Vspipe(Script("core.kestrova.Kestrova(" + std::string(c.clip) + ").set_output()"));
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.message));
    }
}

TEST_F(VapourSynth, TakesParametersOf32BitsAsTheCommandDoes) {
    WriteFile(Path("in.y4m"), Stream({}, k422, 't'));
    // The extremes pass; one beyond them is refused, naming the parameter.
    const Result extremes = Vspipe(Script(
        "core.kestrova.Kestrova(clip(), pass1=2**31 - 1, pass2=-2**31, w=-2**31).set_output()"));
    EXPECT_EQ(extremes.status, 0) << extremes.err;
    for (const char* argument : {"pass1=2**31", "w=-2**31 - 1"}) {
        const Result run = Vspipe(
            Script("core.kestrova.Kestrova(clip(), " + std::string(argument) + ").set_output()"));
        EXPECT_EQ(run.status, 1) << argument;
        EXPECT_THAT(run.err, HasSubstr("must be a 32-bit integer")) << argument;
    }
}

TEST_F(VapourSynth, AFrameThatCannotBeFilteredFailsWithTheReason) {
    WriteFile(Path("in.y4m"), Stream({}, k420, 't'));
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"7",
         "Kestrova: frame 2 has _FieldBased 7, which is neither 0 (progressive) nor 1 or 2 "
         "(interlaced)"},
        {"0.5", "Kestrova: frame 2 has a _FieldBased that is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Frame 2 alone carries the property; vspipe stops at its error.
        const Result run = Vspipe(Script(
            "def mark(n, f):\n"
            "    if n != 2: return f\n"
            "    f = f.copy()\n"
            "    f.props['_FieldBased'] = " +
                std::string(c.value) +
                "\n"
                "    return f\n"
                "source = clip()\n"
                "core.kestrova.Kestrova(core.std.ModifyFrame(source, source, mark)).set_output()",
            1));
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.message));
    }
}

TEST_F(VapourSynth, KeepsTheSourcesPropertiesBesideItsOwn) {
    WriteFile(Path("in.y4m"), Stream({}, k420, 't'));
    const Result run = Vspipe(Script(
        "core.kestrova.Kestrova(core.std.SetFrameProps(clip(), Mark=5, _Combed=1)).set_output()"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string json = ReadFile(Path("props.json"));
    EXPECT_EQ(PropertyValues(json, "Mark"), std::vector<int64_t>(6, 5));
    // Not set by the filter, whose frames are repaired: the source's own.
    EXPECT_EQ(PropertyValues(json, "_Combed"), std::vector<int64_t>(6, 1));
    EXPECT_EQ(PropertyValues(json, "_FieldBased"), std::vector<int64_t>(6, 2));
    EXPECT_EQ(PropertyValues(json, "_DurationDen"), std::vector<int64_t>(6, 30000));
    EXPECT_EQ(PropertyValues(json, "KestrovaChanged").size(), 6u);
    EXPECT_EQ(PropertyValues(json, "KestrovaSelected").size(), 6u);
}

}  // namespace
