// The kestrova GStreamer element in a harness, against the kestrova command.
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/params.h"
#include "tests/support/gst_element.h"
#include "tests/support/y4m_files.h"

// Runs the command-line program over a few generated frames and checks that the element gives the
// same bytes and counts for them. The fixture runs the program once for each parameter set and
// keeps the results in static members, which tests look up by set index and frame number. A
// typical test sets properties, negotiates caps, pushes buffers and compares what it pulls, so
// properties and caps have to be in place before the buffers they should affect. Further helpers
// lay frames out in other pixel formats, convert them to and from the program's planar frames, and
// act as a downstream that pads its rows.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::ElementHarness;
using testing_support::GstRef;
using testing_support::Image;
using testing_support::MakeBuffer;
using testing_support::ReadBuffer;
using testing_support::Yuy2Caps;

// Frames are 48 macropixels by 48 rows, 2304 in all, and a packed 4:2:2 row takes 192 bytes. Some
// cases further down write 96 and 48 out as literals, so a change here has to reach them too.
constexpr int kWidth = 96;
constexpr int kHeight = 48;
constexpr int kFrames = 3;

// Parameters as the element's properties and as the command's options.
struct Params {
    // Goes into failure messages and is not passed to the element or the command.
    const char* name;
    // These initial values have to equal the element's own defaults. The first parameter set uses
    // them unchanged, and tests that leave the properties alone compare with that set's results.
    int pass1 = 48;
    int pass2 = 34;
    int w = 4;
    bool checkmode = false;

    // g_object_set reads its arguments as varargs, by the type of each property, so the compiler
    // checks neither types nor count. Integers go in as int and the flag as gboolean, and the
    // nullptr ends the list.
    void Apply(GstElement* element) const {
        g_object_set(element, "pass1", pass1, "pass2", pass2, "w", w, "checkmode",
                     gboolean{checkmode}, nullptr);
    }
    // The three numbers are passed even where they equal the defaults. The check mode is a bare
    // switch, so it is present or absent and takes no value.
    std::vector<std::string> Options() const {
        std::vector<std::string> options{"--pass1", std::to_string(pass1),
                                         "--pass2", std::to_string(pass2),
                                         "--w",     std::to_string(w)};
        if (checkmode) options.push_back("--checkmode");
        return options;
    }
};

// The position in this array is the key to the expected frames and counts. Index 0 must stay the
// defaults, which the mode tests rely on, and index 1 is picked by number in the padding test, so
// further sets belong at the end.
const Params kParamSets[] = {
    {.name = "defaults"},
    {.name = "seeds everywhere", .pass1 = 30, .pass2 = 0, .w = 0},
    {.name = "wide gaps", .pass1 = 40, .pass2 = 20, .w = 12},
    {.name = "check mode", .checkmode = true},
    {.name = "range ends", .pass1 = 0, .pass2 = kestrova::kMaxThreshold, .w = kestrova::kMaxGap},
};

// The height is fixed and the frame number goes in as the last argument, so a call with the same
// width asks for the same frames again. The width is a parameter for the format case that needs an
// odd number of macropixels.
std::vector<Image> WovenFrames(int width = kWidth) {
    std::vector<Image> images;
    for (int n = 0; n < kFrames; ++n)
        images.push_back(testing_support::WovenImage(width, kHeight, n));
    return images;
}

// The status of the built kestrova command run with `args`, replacing the
// files it writes (-y).
int RunKestrova(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTROVA_CLI_PATH, "-y"});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode and the stream buffer iterator keep every byte, white space included, which
    // formatted reading would drop. A file that cannot be opened gives an empty string, in which
    // Y4mFrames finds no frames.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The counts of a --stats file (frame,time,selected,changed,percent), frame
// by frame.
struct StatsCounts {
    std::vector<guint64> selected;
    std::vector<guint64> changed;
};
StatsCounts ReadStats(const fs::path& path) {
    std::ifstream file(path);
    StatsCounts counts;
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        unsigned long long selected = 0, changed = 0;
        if (std::sscanf(line.c_str(), "%*d,%*f,%llu,%llu", &selected, &changed) != 2) break;
        counts.selected.push_back(selected);
        counts.changed.push_back(changed);
    }
    return counts;
}

// The frames of a YUV4MPEG2 stream without frame parameters, whose frames
// are `frame_bytes` each.
std::vector<std::string> Y4mFrames(const std::string& stream, size_t frame_bytes) {
    std::vector<std::string> frames;
    // The stream header ends at the first newline. From there each frame is the six bytes "FRAME"
    // and newline, then its data, so for 4:2:2 frames of 9216 bytes the position moves on by 9222.
    // A last frame that is cut short comes out shorter than the others.
    for (size_t at = stream.find('\n') + 1; at < stream.size(); at += 6 + frame_bytes)
        frames.push_back(stream.substr(at + 6, frame_bytes));
    return frames;
}

// The tags carry the interlacing and the chroma format, such as "It C420jpeg". Nothing here checks
// the frames against them: each string must have the length that width, height and tags imply, or
// a reader loses its place.
std::string Y4mStreamOf(const std::vector<std::string>& frames, int width, const char* tags) {
    std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(kHeight) +
                         " F25:1 " + tags + "\n";
    for (const std::string& frame : frames)
        stream += "FRAME\n" + frame;
    return stream;
}

class GstKestrova : public testing::Test {
  protected:
    // A failure is recorded in problem_ and ends the setup early, which leaves the result vectors
    // short. SetUp then fails each test with that text before its body can index them.
    static void SetUpTestSuite() {
        problem_ = testing_support::StartGstreamerWithElement();
        if (!problem_.empty()) return;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestrova-gst-XXXXXX";
        if (!mkdtemp(pattern)) {
            problem_ = "no temporary folder";
            return;
        }
        // Set after the folder exists, so an empty dir_ tells the teardown that there is nothing
        // to remove.
        dir_ = pattern;
        // The command's frames and counts at every parameter set, once for
        // the suite.
        frames_ = WovenFrames();
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the command opens it.
        std::ofstream(dir_ / "in.y4m", std::ios::binary) << testing_support::Y4mStream(frames_);
        for (const Params& params : kParamSets) {
            std::vector<std::string> args = params.Options();
            // Input comes before output in the positional arguments. Both output files are
            // overwritten for each set, so they are read back before the next round starts.
            args.insert(args.end(), {"--quiet", "--stats", dir_ / "stats.csv", dir_ / "in.y4m",
                                     dir_ / "out.y4m"});
            if (RunKestrova(args) != 0) {
                problem_ = std::string("the command failed at ") + params.name;
                return;
            }
            // Frames and counts are appended in the order of kParamSets, which makes the index of
            // a set valid in both vectors.
            expected_.push_back(testing_support::ReadY4mFile(dir_ / "out.y4m", kWidth));
            counts_.push_back(ReadStats(dir_ / "stats.csv"));
        }
    }
    static void TearDownTestSuite() {
        // Runs after a failed setup as well, so a folder made before the failure still goes away.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // A fatal failure in SetUp makes the test framework skip the test body.
    void SetUp() override { ASSERT_EQ(problem_, ""); }

    // What the command made of frame `n` with the parameter set `set`.
    static const Image& Expected(size_t set, int n) { return expected_.at(set).at(size_t(n)); }

    static inline std::string problem_;
    static inline fs::path dir_;
    static inline std::vector<Image> frames_;
    static inline std::vector<std::vector<Image>> expected_;  // per parameter set
    static inline std::vector<StatsCounts> counts_;           // --stats, per parameter set
};

TEST_F(GstKestrova, NegotiatesItsFormatsWithinTheLimitsInModesThatKeepBothFields) {
    const struct {
        const char* caps;
        bool accepted;
    } cases[] = {
        {"video/x-raw, format=YUY2, width=720, height=480, framerate=30000/1001, "
         "interlace-mode=interleaved, field-order=top-field-first",
         true},
        {"video/x-raw, format=YUY2, width=1920, height=1080, framerate=0/1, "
         "interlace-mode=mixed",
         true},
        {"video/x-raw, format=YUY2, width=2, height=1, framerate=25/1, "
         "interlace-mode=progressive",
         true},
        {"video/x-raw, format=UYVY, width=65536, height=2, framerate=25/1", true},
        {"video/x-raw, format=I420, width=720, height=480, framerate=25/1, "
         "interlace-mode=interleaved",
         true},
        {"video/x-raw, format=Y42B, width=720, height=32768, framerate=25/1", true},
        {"video/x-raw, format=NV12, width=1920, height=1080, framerate=25/1", true},
        {"video/x-raw, format=Y41B, width=720, height=480, framerate=30000/1001, "
         "interlace-mode=interleaved, field-order=bottom-field-first",
         true},
        {"video/x-raw, format=I422_10LE, width=720, height=480, framerate=30000/1001, "
         "interlace-mode=interleaved",
         true},
        {"video/x-raw, format=I420_10LE, width=1920, height=1080, framerate=25/1, "
         "interlace-mode=mixed",
         true},
        {"video/x-raw, format=I422_12LE, width=720, height=576, framerate=25/1", true},
        {"video/x-raw, format=I420_12LE, width=720, height=576, framerate=25/1", true},
        {"video/x-raw, format=v210, width=1920, height=1080, framerate=30000/1001, "
         "interlace-mode=interleaved",
         true},
        {"video/x-raw, format=RGB, width=720, height=480, framerate=25/1", false},
        {"video/x-raw, format=Y444_10LE, width=720, height=480, framerate=25/1", false},
        {"video/x-raw, format=P010_10LE, width=720, height=480, framerate=25/1", false},
        {"video/x-raw, format=NV21, width=720, height=480, framerate=25/1", false},
        // The limits of the template: rows of 32768 macropixels, 32768 rows.
        {"video/x-raw, format=YUY2, width=65538, height=2, framerate=25/1", false},
        {"video/x-raw, format=I420, width=720, height=32769, framerate=25/1", false},
        {"video/x-raw, format=YUY2, width=1, height=2, framerate=25/1", false},
        // One field per buffer: there is no comb to find.
        {"video/x-raw(format:Interlaced), format=YUY2, width=720, height=240, "
         "framerate=60/1, interlace-mode=alternate",
         false},
    };
    ElementHarness harness;
    GstPad* sink = gst_element_get_static_pad(harness.element(), "sink");
    for (const auto& c : cases) {
        GstRef<GstCaps> caps(gst_caps_from_string(c.caps));
        ASSERT_TRUE(caps) << c.caps;
        EXPECT_EQ(bool(gst_pad_query_accept_caps(sink, caps.get())), c.accepted) << c.caps;
    }
    gst_object_unref(sink);

    ElementHarness rgb;
    rgb.SetCaps("video/x-raw, format=RGB, width=4, height=4, framerate=25/1");
    EXPECT_EQ(rgb.Push(gst_buffer_new_allocate(nullptr, 48, nullptr)), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_FALSE(rgb.Pull());
}

// Caps inside the template that the filter still refuses: sizes, and
// fields stored one after the other in a buffer, where no comb shows.
TEST_F(GstKestrova, RefusedSizesFailNegotiationWithOneErrorEach) {
    const struct {
        const char* format;
        int width, height;
        const char* reason;
        const char* interlace = "interleaved";
    } cases[] = {
        {"YUY2", 97, 48, "odd width"},
        {"I420", 721, 480, "odd width"},
        {"v210", 721, 480, "odd width"},
        {"UYVY", 65536, 16384, "frames of more than 2 GiB"},
        {"YUY2", 720, 480, "fields are stored apart", "fields"},
    };
    for (const auto& c : cases) {
        ElementHarness harness;
        // Refused, accepted, refused again: each refusal says why, once.
        for (int round = 0; round < 2; ++round) {
            std::string caps = Yuy2Caps(c.width, c.height);
            caps.replace(caps.find("YUY2"), 4, c.format);
            caps.replace(caps.find("interleaved"), 11, c.interlace);
            harness.SetCaps(caps);
            for (int attempt = 0; attempt < 2; ++attempt)
                EXPECT_EQ(harness.Push(gst_buffer_new_allocate(nullptr, 64, nullptr)),
                          GST_FLOW_NOT_NEGOTIATED)
                    << c.reason;
            EXPECT_FALSE(harness.Pull());
            EXPECT_THAT(harness.TakeErrors(), ElementsAre(HasSubstr(c.reason)));
            if (round > 0) break;
            harness.SetCaps(Yuy2Caps(kWidth, kHeight));
            EXPECT_EQ(harness.Push(MakeBuffer(frames_[0])), GST_FLOW_OK) << c.reason;
            EXPECT_TRUE(harness.Pull()) << c.reason;
        }
    }
}

// What gst-inspect-1.0 shows: the table's defaults and meaningful ranges,
// which GObject holds values to.
TEST_F(GstKestrova, PropertiesTakeTheTablesDefaultsAndRangesAndRefuseValuesOutside) {
    ElementHarness harness;
    GObjectClass* klass = G_OBJECT_GET_CLASS(harness.element());
    const struct {
        const char* name;
        int default_value, minimum, maximum;
    } ints[] = {{"pass1", 48, 0, 46340}, {"pass2", 34, 0, 46340}, {"w", 4, 0, 32768}};
    for (const auto& c : ints) {
        GParamSpec* pspec = g_object_class_find_property(klass, c.name);
        ASSERT_TRUE(pspec) << c.name;
        const auto* int_spec = G_PARAM_SPEC_INT(pspec);
        EXPECT_EQ(int_spec->default_value, c.default_value) << c.name;
        EXPECT_EQ(int_spec->minimum, c.minimum) << c.name;
        EXPECT_EQ(int_spec->maximum, c.maximum) << c.name;
        gint current = -1;
        g_object_get(harness.element(), c.name, &current, nullptr);
        EXPECT_EQ(current, c.default_value) << c.name;
        // GObject refuses, with a warning, a value the GParamSpec must change.
        for (const int value : {c.minimum - 1, c.maximum + 1, G_MININT, G_MAXINT}) {
            GValue given = G_VALUE_INIT;
            g_value_init(&given, G_TYPE_INT);
            g_value_set_int(&given, value);
            EXPECT_TRUE(g_param_value_validate(pspec, &given)) << c.name << " " << value;
        }
        for (const int value : {c.minimum, c.maximum}) {
            g_object_set(harness.element(), c.name, value, nullptr);
            g_object_get(harness.element(), c.name, &current, nullptr);
            EXPECT_EQ(current, value) << c.name;
        }
    }
    for (size_t i = 0; i < kestrova::kParams.size(); ++i)
        EXPECT_STREQ(
            g_param_spec_get_blurb(g_object_class_find_property(klass, kestrova::kParams[i].name)),
            kestrova::kParams[i].effect);

    gboolean checkmode = TRUE, post_messages = TRUE;
    gint mode = -1;
    g_object_get(harness.element(), "checkmode", &checkmode, "post-messages", &post_messages,
                 "mode", &mode, nullptr);
    EXPECT_FALSE(checkmode);
    EXPECT_FALSE(post_messages);
    const auto* mode_spec = G_PARAM_SPEC_ENUM(g_object_class_find_property(klass, "mode"));
    ASSERT_TRUE(mode_spec);
    EXPECT_EQ(mode, mode_spec->default_value);
    EXPECT_STREQ(g_enum_get_value(mode_spec->enum_class, mode)->value_nick, "auto");
    for (const char* nick : {"interlaced", "disabled"})
        EXPECT_TRUE(g_enum_get_value_by_nick(mode_spec->enum_class, nick)) << nick;
}

// One stream through every parameter set in turn: each change applies from
// the next buffer on.
TEST_F(GstKestrova, OutputIsTheCommandsAsPropertiesChange) {
    // The caps are set once and the harness is kept for all sets, so a new value has to take
    // effect without a new negotiation or a restart.
    ElementHarness harness;
    harness.SetCaps(Yuy2Caps(kWidth, kHeight));
    for (size_t set = 0; set < std::size(kParamSets); ++set) {
        kParamSets[set].Apply(harness.element());
        for (int n = 0; n < kFrames; ++n) {
            // Timing and field order travel with the frame.
            GstBuffer* in = MakeBuffer(frames_[size_t(n)]);
            GST_BUFFER_PTS(in) = GstClockTime(n) * 40 * GST_MSECOND;
            GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_TFF);
            ASSERT_EQ(harness.Push(in), GST_FLOW_OK);
            const GstRef<GstBuffer> out = harness.Pull();
            ASSERT_TRUE(out);
            EXPECT_EQ(GST_BUFFER_PTS(out.get()), GstClockTime(n) * 40 * GST_MSECOND);
            EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out.get(), GST_VIDEO_BUFFER_FLAG_TFF));
            const Image image = ReadBuffer(out.get(), kWidth, kHeight);
            EXPECT_EQ(image.bytes, Expected(set, n).bytes)
                << kParamSets[set].name << ", frame " << n;
            // Woven frames comb: a copy of the input would not do.
            EXPECT_NE(image.bytes, frames_[size_t(n)].bytes)
                << kParamSets[set].name << ", frame " << n;
        }
    }
    // ElementsAre without arguments matches an empty list, so any error posted during the run
    // fails the test.
    EXPECT_THAT(harness.TakeErrors(), ElementsAre());
    EXPECT_TRUE(harness.TakeElementMessages().empty()) << "messages are off by default";
}

// With post-messages, every buffer filtered posts its times and the figures
// the command's --stats gives for the frame, the macropixels selected and
// changed, in every mode.
TEST_F(GstKestrova, MessagesCarryTheBuffersTimesAndTheCommandsCount) {
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = GST_SECOND;
    segment.time = 5 * GST_SECOND;
    segment.base = 2 * GST_SECOND;
    const GstClockTime frame_time = 40 * GST_MSECOND;
    for (size_t set = 0; set < std::size(kParamSets); ++set) {
        const Params& params = kParamSets[set];
        ElementHarness harness;
        params.Apply(harness.element());
        g_object_set(harness.element(), "post-messages", TRUE, nullptr);
        harness.SetCaps(Yuy2Caps(kWidth, kHeight));
        ASSERT_TRUE(gst_harness_push_event(harness.get(), gst_event_new_segment(&segment)));
        for (int n = 0; n < kFrames; ++n) {
            GstBuffer* in = MakeBuffer(frames_[size_t(n)]);
            GST_BUFFER_PTS(in) = GST_SECOND + GstClockTime(n) * frame_time;
            GST_BUFFER_DURATION(in) = frame_time;
            ASSERT_EQ(harness.Push(in), GST_FLOW_OK);
            ASSERT_TRUE(harness.Pull());
        }
        const auto messages = harness.TakeElementMessages();
        ASSERT_EQ(messages.size(), size_t(kFrames)) << params.name;
        for (int n = 0; n < kFrames; ++n) {
            const GstStructure* message = messages[size_t(n)].get();
            EXPECT_TRUE(gst_structure_has_name(message, "kestrova"));
            guint64 timestamp = 0, stream_time = 0, running_time = 0, duration = 0, selected = 0,
                    changed = 0, macropixels = 0;
            ASSERT_TRUE(gst_structure_get(
                message, "timestamp", G_TYPE_UINT64, &timestamp, "stream-time", G_TYPE_UINT64,
                &stream_time, "running-time", G_TYPE_UINT64, &running_time, "duration",
                G_TYPE_UINT64, &duration, "selected", G_TYPE_UINT64, &selected, "changed",
                G_TYPE_UINT64, &changed, "macropixels", G_TYPE_UINT64, &macropixels, nullptr))
                << params.name;
            EXPECT_EQ(timestamp, GST_SECOND + guint64(n) * frame_time);
            EXPECT_EQ(stream_time, 5 * GST_SECOND + guint64(n) * frame_time);
            EXPECT_EQ(running_time, 2 * GST_SECOND + guint64(n) * frame_time);
            EXPECT_EQ(duration, frame_time);
            EXPECT_EQ(selected, counts_.at(set).selected.at(size_t(n)))
                << params.name << ", frame " << n;
            EXPECT_EQ(changed, counts_.at(set).changed.at(size_t(n)))
                << params.name << ", frame " << n;
            EXPECT_EQ(macropixels, guint64(kWidth / 2 * kHeight));
        }
    }

    // A flat frame selects nothing. Check mode leaves its top two rows as
    // they were, here in the colour of a selection, and they are not counted.
    ElementHarness harness;
    g_object_set(harness.element(), "checkmode", TRUE, "post-messages", TRUE, nullptr);
    harness.SetCaps(Yuy2Caps(kWidth, kHeight));
    ASSERT_EQ(harness.Push(MakeBuffer(testing_support::MakeImage(kWidth, kHeight, 160))),
              GST_FLOW_OK);
    ASSERT_TRUE(harness.Pull());
    const auto messages = harness.TakeElementMessages();
    ASSERT_EQ(messages.size(), 1u);
    guint64 selected = 1;
    EXPECT_TRUE(gst_structure_get_uint64(messages[0].get(), "selected", &selected));
    EXPECT_EQ(selected, 0u);
}

// The interlace mode is spelled out even for progressive streams, and no field order is given. The
// format has to be written as GStreamer names it.
std::string CapsFor(const char* format, int width, const char* interlace) {
    return std::string("video/x-raw, format=") + format + ", width=" + std::to_string(width) +
           ", height=" + std::to_string(kHeight) + ", framerate=25/1, interlace-mode=" + interlace;
}

// Which buffers the mode filters: in auto, the interlaced ones, by the caps
// or in a mixed stream by each buffer's flag. Any other passes through as
// the same buffer, untouched, and posts no message.
TEST_F(GstKestrova, ModeFiltersTheBuffersItSaysAndPassesTheOthersAsTheyAre) {
    struct Buffer {
        bool flagged;  // as interlaced
        bool filtered;
    };
    // With interleaved caps in auto, a buffer without the flag is still filtered, so the caps
    // decide there. In a mixed stream the flag decides, and the four buffers go from filtered to
    // passed and back. The modes interlaced and disabled ignore both caps and flag.
    const struct {
        const char* interlace;
        const char* mode;
        std::vector<Buffer> buffers;
    } cases[] = {
        {"progressive", "auto", {{false, false}, {false, false}}},
        {"interleaved", "auto", {{false, true}, {true, true}}},
        {"mixed", "auto", {{true, true}, {false, false}, {false, false}, {true, true}}},
        {"progressive", "interlaced", {{false, true}}},
        {"mixed", "interlaced", {{false, true}, {true, true}}},
        {"interleaved", "disabled", {{false, false}}},
        {"mixed", "disabled", {{true, false}}},
    };
    for (const auto& c : cases) {
        ElementHarness harness;
        gst_util_set_object_arg(G_OBJECT(harness.element()), "mode", c.mode);
        g_object_set(harness.element(), "post-messages", TRUE, nullptr);
        harness.SetCaps(CapsFor("YUY2", kWidth, c.interlace));
        size_t filtered = 0;
        for (size_t i = 0; i < c.buffers.size(); ++i) {
            const int n = int(i) % kFrames;
            const std::string what =
                std::string(c.interlace) + ", " + c.mode + ", buffer " + std::to_string(i);
            GstBuffer* in = MakeBuffer(frames_[size_t(n)]);
            // Has to come before the extra reference below, since a buffer with two references no
            // longer counts as writable.
            if (c.buffers[i].flagged) GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
            // Push gives away one reference, and this one keeps the buffer alive until the
            // comparison. Without it the buffer could be freed and its address used for the
            // output, and comparing the two pointers would prove nothing.
            gst_buffer_ref(in);  // to know it again
            ASSERT_EQ(harness.Push(in), GST_FLOW_OK) << what;
            const GstRef<GstBuffer> out = harness.Pull();
            ASSERT_TRUE(out) << what;
            const Image image = ReadBuffer(out.get(), kWidth, kHeight);
            if (c.buffers[i].filtered) {
                ++filtered;
                EXPECT_NE(out.get(), in) << what;
                // No parameter was set on this element, so the results for the defaults apply.
                EXPECT_EQ(image.bytes, Expected(0, n).bytes) << what;
            } else {
                EXPECT_EQ(out.get(), in) << what;
                EXPECT_EQ(image.bytes, frames_[size_t(n)].bytes) << what;
            }
            gst_buffer_unref(in);
        }
        EXPECT_EQ(harness.TakeElementMessages().size(), filtered) << c.interlace << ", " << c.mode;
        EXPECT_THAT(harness.TakeErrors(), ElementsAre());
    }
}

// Downstream hands out buffers from a pool whose rows are padded on the
// right and whose frame starts `rows_above` rows in.
GstPadProbeReturn ProposePaddedPool(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer user_data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    // The probe sees all queries that travel downstream. The others go on as usual, and the
    // allocation query alone is answered here.
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    const auto rows_above = guint(GPOINTER_TO_INT(user_data));
    GstCaps* caps = nullptr;
    // The caps still belong to the query and must not be released here.
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video_info;
    gst_video_info_from_caps(&video_info, caps);

    GstBufferPool* pool = gst_video_buffer_pool_new();
    // get_config returns a copy that the caller may change, and set_config takes it over, so the
    // structure is not freed here.
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(video_info.size), 0, 0);
    // The alignment option works together with the video meta option: the meta on each buffer is
    // what tells a reader the real strides and offsets.
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    GstVideoAlignment alignment;
    gst_video_alignment_reset(&alignment);
    // Counted in pixels and not in bytes. A YUY2 row of 96 pixels becomes at least 118 pixels or
    // 236 bytes, against 192 without padding, and that difference is what the stride checks in the
    // tests look for.
    alignment.padding_right = 22;
    alignment.padding_top = rows_above;
    gst_buffer_pool_config_set_video_alignment(config, &alignment);
    gst_buffer_pool_set_config(pool, config);
    // The query takes its own reference to the pool, so the local one is released below. The two
    // zeros ask for no minimum number of buffers and set no maximum.
    gst_query_add_allocation_pool(query, pool, guint(video_info.size), 0, 0);
    // Tells upstream that padded layouts are understood when they are described by a video meta.
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    gst_object_unref(pool);
    // For a query this means that it has been answered: it goes no further and its sender sees
    // success.
    return GST_PAD_PROBE_HANDLED;
}

// Downstream proposes a pool of padded rows: a filtered buffer comes from
// it, so a mode that starts filtering must renegotiate the allocation that
// passthrough left out.
TEST_F(GstKestrova, ModeChangesWhileStreamingApplyFromTheNextBuffer) {
    for (const char* interlace : {"interleaved", "progressive"}) {
        const bool interlaced = std::string(interlace) == "interleaved";
        ElementHarness harness;
        // Sits on the harness's own sink pad, which is downstream of the element, and has to be
        // there before the caps start the negotiation.
        gst_pad_add_probe(harness.get()->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                          ProposePaddedPool, GINT_TO_POINTER(0), nullptr);
        // Starts as passthrough, so the stream is first negotiated without filtering and the pool
        // comes into play when a later step turns filtering on.
        gst_util_set_object_arg(G_OBJECT(harness.element()), "mode", "disabled");
        harness.SetCaps(CapsFor("YUY2", kWidth, interlace));
        const struct {
            const char* mode;
            bool filtered;
        } steps[] = {{"disabled", false}, {"interlaced", true}, {"auto", interlaced},
                     {"disabled", false}, {"auto", interlaced}, {"interlaced", true}};
        for (size_t i = 0; i < std::size(steps); ++i) {
            const std::string what =
                std::string(interlace) + ", step " + std::to_string(i) + ", mode " + steps[i].mode;
            gst_util_set_object_arg(G_OBJECT(harness.element()), "mode", steps[i].mode);
            const int n = int(i) % kFrames;
            ASSERT_EQ(harness.Push(MakeBuffer(frames_[size_t(n)])), GST_FLOW_OK) << what;
            const GstRef<GstBuffer> out = harness.Pull();
            ASSERT_TRUE(out) << what;
            int stride = 0;
            EXPECT_EQ(ReadBuffer(out.get(), kWidth, kHeight, &stride).bytes,
                      steps[i].filtered ? Expected(0, n).bytes : frames_[size_t(n)].bytes)
                << what;
            // The pushed buffers have rows of 192 bytes and the pool's are longer. The stride thus
            // tells whether the output came from the pool, which must hold for filtered buffers
            // and for no others.
            EXPECT_EQ(stride > 2 * kWidth, steps[i].filtered) << what;
        }
        EXPECT_THAT(harness.TakeErrors(), ElementsAre());
    }
}

// A plane of a frame of `info`: the bytes of its rows and how many rows.
struct PlaneShape {
    size_t row_bytes;
    int rows;
};
PlaneShape ShapeOf(const GstVideoInfo& info, guint plane) {
    // v210 rows hold no whole samples: they are GStreamer's rows, padding
    // included.
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_v210)
        return {size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)), GST_VIDEO_INFO_HEIGHT(&info)};
    gint components[GST_VIDEO_MAX_COMPONENTS];
    gst_video_format_info_component(info.finfo, plane, components);
    const int first = components[0];
    return {size_t(GST_VIDEO_INFO_COMP_WIDTH(&info, first)) *
                size_t(GST_VIDEO_INFO_COMP_PSTRIDE(&info, first)),
            GST_VIDEO_INFO_COMP_HEIGHT(&info, first)};
}

// A buffer of `info` holding `tight`: the rows of its planes, one plane
// after the other, without padding. With `padding` 0 it has GStreamer's own
// layout; otherwise its planes start `padding` bytes apart and each row is
// `padding` bytes longer than GStreamer would make it, told by a video meta.
GstBuffer* FrameBuffer(const GstVideoInfo& info, const std::string& tight, int padding = 0) {
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    const guint planes = GST_VIDEO_INFO_N_PLANES(&info);
    size_t size = 0;
    for (guint plane = 0; plane < planes; ++plane) {
        // With a padding of 13, the luma plane of a 96 x 48 I420 frame starts at 13 with a stride
        // of 109 and ends at 5245. U starts at 5258 with a stride of 61 and ends at 6722, and V
        // starts at 6735.
        offsets[plane] = padding ? size + size_t(padding) : info.offset[plane];
        strides[plane] = info.stride[plane] + padding;
        size = offsets[plane] + size_t(strides[plane]) * size_t(ShapeOf(info, plane).rows);
    }
    // GStreamer's own frame size replaces the end of the last plane, so the buffer has exactly the
    // size that its default layout calls for.
    if (!padding) size = info.size;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    // Fills the gaps with a value before the rows are copied in, so padding that is read as
    // picture data changes the result.
    gst_buffer_memset(buffer, 0, 0xa5, size);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    size_t at = 0;
    for (guint plane = 0; plane < planes; ++plane) {
        const PlaneShape shape = ShapeOf(info, plane);
        // The source position runs on through all rows and planes, while the target is worked out
        // afresh from offset and stride. This is where the tight layout becomes the padded one.
        for (int y = 0; y < shape.rows; ++y, at += shape.row_bytes)
            std::memcpy(map.data + offsets[plane] + size_t(y) * size_t(strides[plane]),
                        tight.data() + at, shape.row_bytes);
    }
    gst_buffer_unmap(buffer, &map);
    // A buffer without a meta is read by the layout that follows from the caps, which is right for
    // the unpadded case and wrong for the other.
    if (padding)
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE,
                                       GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_INFO_WIDTH(&info),
                                       GST_VIDEO_INFO_HEIGHT(&info), planes, offsets, strides);
    return buffer;
}

// The inverse of FrameBuffer, through the buffer's video meta if it has one.
std::string TightPlanes(GstBuffer* buffer, const GstVideoInfo& info) {
    GstVideoFrame frame;
    EXPECT_TRUE(
        gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ));
    std::string tight;
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        const auto* data = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const PlaneShape shape = ShapeOf(info, plane);
        for (int y = 0; y < shape.rows; ++y)
            tight.append(data + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane), shape.row_bytes);
    }
    gst_video_frame_unmap(&frame);
    return tight;
}

// The command reads 4:2:2 and 4:2:0 YUV4MPEG2 frames (Y, U, V planes, one
// chroma sample per macropixel, in bytes or in 16-bit little-endian words);
// these turn such a frame into the tight planes of a frame of `format` and
// back, written out sample by sample. The planar 4:2:2 and 4:2:0 formats are
// the command's frame as it is; 4:1:1 widens each chroma sample into the two
// macropixels it covers and narrows the two back to their rounded mean;
// v210 goes through GStreamer's own packing, with the bits that hold no
// sample set as MarkSpareBits says.
const GstVideoFormatInfo* InfoOf(GstVideoFormat format) {
    return gst_video_format_get_info(format);
}
bool Is420(GstVideoFormat format) {
    return GST_VIDEO_FORMAT_INFO_H_SUB(InfoOf(format), 1) == 1;
}
int DepthOf(GstVideoFormat format) {
    return int(GST_VIDEO_FORMAT_INFO_DEPTH(InfoOf(format), 0));
}

struct Y4mPlanes {
    // A reference and not a copy: the frame has to outlive this view. Members are initialised in
    // the order of declaration, and pairs needs width while chroma_rows needs height, so the order
    // of these lines matters.
    const std::string& frame;
    size_t width, height, pairs, chroma_rows;

    Y4mPlanes(const std::string& y4m, GstVideoFormat format, int frame_width)
        : frame(y4m),
          width(size_t(frame_width)),
          height(kHeight),
          pairs(width / 2),
          chroma_rows(Is420(format) ? (height + 1) / 2 : height) {}
    uint8_t luma(size_t y, size_t x) const { return uint8_t(frame[y * width + x]); }
    uint8_t chroma(int plane, size_t row, size_t m) const {
        return uint8_t(frame[width * height + (size_t(plane) * chroma_rows + row) * pairs + m]);
    }
    // Sample i of a frame of 16-bit words, counted across its planes.
    uint32_t word(size_t i) const {
        return uint32_t(uint8_t(frame[2 * i])) | uint32_t(uint8_t(frame[2 * i + 1])) << 8;
    }
};

void PutWord(std::string& to, uint32_t word) {
    to.push_back(char(word & 0xFF));
    to.push_back(char(word >> 8));
}

// The bits of each v210 row that hold no sample (the top two of every word,
// the fields of a last group past the row's pixels, the words that pad the
// row to 128 bytes), set to values that depend on their place alone: an
// input and the output it must give hold the same. For little-endian hosts.
void MarkSpareBits(char* row, size_t row_bytes, int width, int y) {
    for (size_t w = 0; w < row_bytes / 4; ++w) {
        uint32_t word;
        std::memcpy(&word, row + 4 * w, 4);
        word = (word & 0x3FFFFFFF) | uint32_t((size_t(y) + w) % 4) << 30;
        for (size_t slot = 0; slot < 3; ++slot) {
            if (3 * w + slot < 2 * size_t(width)) continue;
            const auto shift = uint32_t(10 * slot);
            word = (word & ~(0x3FFu << shift)) | uint32_t((size_t(y) * 31 + w * 7) & 0x3FF)
                                                     << shift;
        }
        std::memcpy(row + 4 * w, &word, 4);
    }
}

// GStreamer's v210 rows of a 10-bit 4:2:2 frame, through the AYUV64 lines
// its packing takes.
std::string PackV210(int width, const std::string& y4m) {
    const Y4mPlanes in(y4m, GST_VIDEO_FORMAT_v210, width);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, guint(width), kHeight);
    const gint stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    std::string out(size_t(stride) * kHeight, '\0');
    // Room for the whole last group, which the packing may read.
    std::vector<uint16_t> line(4 * (in.width + 6));
    for (size_t y = 0; y < in.height; ++y) {
        for (size_t x = 0; x < in.width; ++x) {
            const size_t m = x / 2;
            line[4 * x] = 0xFFFF;
            line[4 * x + 1] = uint16_t(in.word(y * in.width + x) << 6);
            line[4 * x + 2] = uint16_t(in.word(in.width * in.height + y * in.pairs + m) << 6);
            line[4 * x + 3] =
                uint16_t(in.word(in.width * in.height + (in.height + y) * in.pairs + m) << 6);
        }
        gpointer data[GST_VIDEO_MAX_PLANES] = {out.data()};
        const gint strides[GST_VIDEO_MAX_PLANES] = {stride};
        info.finfo->pack_func(info.finfo, GST_VIDEO_PACK_FLAG_NONE, line.data(), 0, data, strides,
                              GST_VIDEO_CHROMA_SITE_UNKNOWN, gint(y), width);
        MarkSpareBits(out.data() + y * size_t(stride), size_t(stride), width, int(y));
    }
    return out;
}

// The way back, through GStreamer's unpacking.
std::string UnpackV210(int width, const std::string& v210) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, guint(width), kHeight);
    const gint stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    std::string luma, chroma[2];
    std::vector<uint16_t> line(4 * (size_t(width) + 6));
    for (int y = 0; y < kHeight; ++y) {
        const gpointer data[GST_VIDEO_MAX_PLANES] = {const_cast<char*>(v210.data())};
        const gint strides[GST_VIDEO_MAX_PLANES] = {stride};
        info.finfo->unpack_func(info.finfo, GST_VIDEO_PACK_FLAG_TRUNCATE_RANGE, line.data(), data,
                                strides, 0, y, width);
        for (int x = 0; x < width; ++x) {
            PutWord(luma, line[4 * size_t(x) + 1] >> 6);
            if (x % 2 != 0) continue;
            PutWord(chroma[0], line[4 * size_t(x) + 2] >> 6);
            PutWord(chroma[1], line[4 * size_t(x) + 3] >> 6);
        }
    }
    return luma + chroma[0] + chroma[1];
}

std::string ToElement(GstVideoFormat format, int width, const std::string& y4m) {
    const Y4mPlanes in(y4m, format, width);
    std::string out;
    const auto put = [&](uint8_t byte) { out.push_back(char(byte)); };
    switch (format) {
        case GST_VIDEO_FORMAT_UYVY:
            for (size_t y = 0; y < in.height; ++y)
                for (size_t m = 0; m < in.pairs; ++m) {
                    put(in.chroma(0, y, m));
                    put(in.luma(y, 2 * m));
                    put(in.chroma(1, y, m));
                    put(in.luma(y, 2 * m + 1));
                }
            return out;
        case GST_VIDEO_FORMAT_NV12:
            out = y4m.substr(0, in.width * in.height);
            for (size_t row = 0; row < in.chroma_rows; ++row)
                for (size_t m = 0; m < in.pairs; ++m) {
                    put(in.chroma(0, row, m));
                    put(in.chroma(1, row, m));
                }
            return out;
        case GST_VIDEO_FORMAT_Y41B:
            out = y4m.substr(0, in.width * in.height);
            for (int plane = 0; plane < 2; ++plane)
                for (size_t row = 0; row < in.height; ++row)
                    for (size_t m = 0; m < in.pairs; m += 2) {
                        const int left = in.chroma(plane, row, m);
                        const int right = m + 1 < in.pairs ? in.chroma(plane, row, m + 1) : left;
                        put(uint8_t((left + right + 1) / 2));
                    }
            return out;
        case GST_VIDEO_FORMAT_v210:
            return PackV210(width, y4m);
        default:
            return y4m;
    }
}

std::string ToCommand(GstVideoFormat format, int width, const std::string& tight) {
    const size_t w = size_t(width), h = kHeight, pairs = w / 2;
    std::string luma, chroma[2];
    const auto put = [](std::string& to, char byte) { to.push_back(byte); };
    switch (format) {
        case GST_VIDEO_FORMAT_UYVY:
            for (size_t y = 0; y < h; ++y)
                for (size_t m = 0; m < pairs; ++m) {
                    const char* macropixel = tight.data() + y * 2 * w + 4 * m;
                    put(chroma[0], macropixel[0]);
                    put(luma, macropixel[1]);
                    put(chroma[1], macropixel[2]);
                    put(luma, macropixel[3]);
                }
            return luma + chroma[0] + chroma[1];
        case GST_VIDEO_FORMAT_NV12:
            for (size_t at = w * h; at < tight.size(); at += 2) {
                put(chroma[0], tight[at]);
                put(chroma[1], tight[at + 1]);
            }
            return tight.substr(0, w * h) + chroma[0] + chroma[1];
        case GST_VIDEO_FORMAT_Y41B: {
            const size_t samples = (pairs + 1) / 2;
            for (int plane = 0; plane < 2; ++plane)
                for (size_t row = 0; row < h; ++row)
                    for (size_t m = 0; m < pairs; ++m)
                        put(chroma[plane],
                            tight[w * h + (size_t(plane) * h + row) * samples + m / 2]);
            return tight.substr(0, w * h) + chroma[0] + chroma[1];
        }
        case GST_VIDEO_FORMAT_v210:
            return UnpackV210(width, tight);
        default:
            return tight;
    }
}

// An 8-bit YUV4MPEG2 frame at `depth` bits, in 16-bit little-endian words:
// each sample its byte shifted up, its low bits at random, and now and then
// a word above the depth's maximum, which the element must take as the
// command does.
std::string Deepen(const std::string& frame, int depth, std::mt19937& random) {
    const uint32_t maximum = (1u << depth) - 1;
    std::string deep;
    for (const char byte : frame) {
        const uint32_t r = random();
        PutWord(deep, r % 32 == 0 ? maximum + 1 + (r >> 8) % (0xFFFF - maximum)
                                  : uint32_t(uint8_t(byte)) << (depth - 8) | (r & (maximum >> 8)));
    }
    return deep;
}

// The YUV4MPEG2 tags of the command's frames for `format`.
std::string Y4mTags(GstVideoFormat format, bool interlaced) {
    const int depth = DepthOf(format);
    std::string chroma = Is420(format) ? "420" : "422";
    if (depth > 8)
        chroma += "p" + std::to_string(depth);
    else if (Is420(format))
        chroma += "jpeg";
    return std::string(interlaced ? "It" : "Ip") + " C" + chroma;
}

// What the command makes of YUV4MPEG2 frames with these tags at --pass1 30,
// with its --stats counts.
struct Filtered {
    std::vector<std::string> frames;
    StatsCounts counts;
};
Filtered RunCommand(const fs::path& dir, const std::vector<std::string>& frames, int width,
                    const std::string& tags) {
    std::ofstream(dir / "formats.y4m", std::ios::binary)
        << Y4mStreamOf(frames, width, tags.c_str());
    if (RunKestrova({"--quiet", "--pass1", "30", "--stats", dir / "stats.csv", dir / "formats.y4m",
                     dir / "out.y4m"}) != 0)
        return {};
    return {Y4mFrames(ReadFile(dir / "out.y4m"), frames[0].size()), ReadStats(dir / "stats.csv")};
}

// That the messages carry the --stats counts, frame by frame.
void ExpectCounts(const std::vector<testing_support::Structure>& messages,
                  const StatsCounts& expected, const std::string& what) {
    ASSERT_EQ(messages.size(), expected.changed.size()) << what;
    for (size_t n = 0; n < messages.size(); ++n) {
        guint64 selected = 0, changed = 0;
        EXPECT_TRUE(gst_structure_get_uint64(messages[n].get(), "selected", &selected)) << what;
        EXPECT_TRUE(gst_structure_get_uint64(messages[n].get(), "changed", &changed)) << what;
        EXPECT_EQ(selected, expected.selected[n]) << what << ", frame " << n;
        EXPECT_EQ(changed, expected.changed[n]) << what << ", frame " << n;
    }
}

// Every format gives the command's bytes and --stats count for the same
// frames converted to its input: 4:2:2 for the packed formats, Y42B, Y41B
// and the deeper 4:2:2 formats, 4:2:0 for I420, NV12 and the deeper 4:2:0
// formats, with its chroma rows by field when the buffers are interlaced
// and by frame when they are progressive (in mixed mode, as each buffer's
// flag says). v210 is given the command's 10-bit 4:2:2 frames packed, and
// must give its output packed, every bit that holds no sample as it was.
// Padded planes on either side give the same bytes.
TEST_F(GstKestrova, EveryFormatGivesTheCommandsBytesAndCount) {
    struct Case {
        const char* format;
        const char* interlace;
        bool flagged = false;  // buffers flagged as interlaced
        const char* mode = "auto";
        int width = kWidth;
    };
    const Case cases[] = {
        {.format = "UYVY", .interlace = "interleaved"},
        {.format = "Y42B", .interlace = "interleaved"},
        {.format = "I420", .interlace = "interleaved"},
        {.format = "I420", .interlace = "progressive", .mode = "interlaced"},
        {.format = "I420", .interlace = "mixed", .flagged = true},
        {.format = "I420", .interlace = "mixed", .mode = "interlaced"},
        {.format = "NV12", .interlace = "interleaved"},
        {.format = "NV12", .interlace = "progressive", .mode = "interlaced"},
        // An odd number of macropixels: the last chroma sample covers one.
        {.format = "Y41B", .interlace = "interleaved", .width = 90},
        {.format = "I422_10LE", .interlace = "interleaved"},
        {.format = "I422_12LE", .interlace = "interleaved"},
        {.format = "I420_10LE", .interlace = "interleaved"},
        {.format = "I420_10LE", .interlace = "progressive", .mode = "interlaced"},
        {.format = "I420_12LE", .interlace = "mixed", .flagged = true},
        {.format = "v210", .interlace = "interleaved"},
        // A last group of two pixels, and a word-padded row.
        {.format = "v210", .interlace = "interleaved", .width = 80},
    };
    std::mt19937 random(24);
    for (const Case& c : cases) {
        const std::string caps = CapsFor(c.format, c.width, c.interlace);
        GstVideoInfo info;
        GstRef<GstCaps> parsed(gst_caps_from_string(caps.c_str()));
        ASSERT_TRUE(gst_video_info_from_caps(&info, parsed.get()));
        const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
        const bool interlaced = std::string(c.interlace) == "interleaved" || c.flagged;
        const int depth = DepthOf(format);

        // The woven frames as the command's 4:2:2 frames, and as 4:2:0 ones
        // whose chroma row r is sampled from a row of its field, so that
        // the chroma combs where the luma does; deeper ones with low bits
        // at random.
        const size_t luma = size_t(c.width) * kHeight, pairs = size_t(c.width) / 2;
        std::vector<std::string> source =
            Y4mFrames(testing_support::Y4mStream(WovenFrames(c.width)), 2 * luma);
        for (std::string& frame : source) {
            if (Is420(format)) {
                std::string planes = frame.substr(0, luma);
                for (size_t plane = 0; plane < 2; ++plane)
                    for (int r = 0; r < kHeight / 2; ++r)
                        planes += frame.substr(
                            luma + plane * luma / 2 + size_t(2 * r - (r & 1)) * pairs, pairs);
                frame = planes;
            }
            if (depth > 8) frame = Deepen(frame, depth, random);
        }
        std::vector<std::string> element_in, command_in;
        for (const std::string& frame : source) {
            element_in.push_back(ToElement(format, c.width, frame));
            command_in.push_back(ToCommand(format, c.width, element_in.back()));
        }
        const Filtered expected =
            RunCommand(dir_, command_in, c.width, Y4mTags(format, interlaced));
        ASSERT_EQ(expected.frames.size(), size_t(kFrames)) << caps;
        ASSERT_EQ(expected.counts.changed.size(), size_t(kFrames)) << caps;

        for (const bool padded : {false, true}) {
            const std::string what = caps + (c.flagged ? ", flagged" : "") + ", mode " + c.mode +
                                     (padded ? ", padded" : "");
            ElementHarness harness;
            if (padded)
                gst_pad_add_probe(harness.get()->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                                  ProposePaddedPool, GINT_TO_POINTER(3), nullptr);
            gst_util_set_object_arg(G_OBJECT(harness.element()), "mode", c.mode);
            g_object_set(harness.element(), "pass1", 30, "post-messages", TRUE, nullptr);
            harness.SetCaps(caps);
            for (int n = 0; n < kFrames; ++n) {
                // Deeper samples at even addresses, as GStreamer lays them out.
                GstBuffer* in =
                    FrameBuffer(info, element_in[size_t(n)], padded ? (depth > 8 ? 14 : 13) : 0);
                if (c.flagged) GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
                ASSERT_EQ(harness.Push(in), GST_FLOW_OK) << what;
                const GstRef<GstBuffer> filtered = harness.Pull();
                ASSERT_TRUE(filtered) << what;
                if (padded) {
                    const GstVideoMeta* meta = gst_buffer_get_video_meta(filtered.get());
                    ASSERT_TRUE(meta) << what;
                    EXPECT_GT(meta->stride[0], info.stride[0]) << what;
                }
                const std::string out = TightPlanes(filtered.get(), info);
                EXPECT_TRUE(out == ToElement(format, c.width, expected.frames[size_t(n)]))
                    << what << ", frame " << n;
                EXPECT_TRUE(out != element_in[size_t(n)]) << what << ", frame " << n;
            }
            ExpectCounts(harness.TakeElementMessages(), expected.counts, what);
            EXPECT_THAT(harness.TakeErrors(), ElementsAre()) << what;
        }

        // Analysed, each buffer passes through itself, with the same
        // figures; post-messages is off.
        ElementHarness harness;
        gst_util_set_object_arg(G_OBJECT(harness.element()), "mode", c.mode);
        g_object_set(harness.element(), "pass1", 30, "analyze", TRUE, nullptr);
        harness.SetCaps(caps);
        for (int n = 0; n < kFrames; ++n) {
            GstBuffer* in = FrameBuffer(info, element_in[size_t(n)], 0);
            if (c.flagged) GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
            ASSERT_EQ(harness.Push(gst_buffer_ref(in)), GST_FLOW_OK) << caps;
            const GstRef<GstBuffer> passed = harness.Pull();
            EXPECT_EQ(passed.get(), in) << caps << ", frame " << n;
            EXPECT_TRUE(TightPlanes(passed.get(), info) == element_in[size_t(n)])
                << caps << ", frame " << n;
            gst_buffer_unref(in);
        }
        ExpectCounts(harness.TakeElementMessages(), expected.counts, caps + ", analysed");
        EXPECT_THAT(harness.TakeErrors(), ElementsAre()) << caps;
    }
}

// Properties set and read from another thread while buffers flow, as an
// application does while the pipeline plays: each buffer is filtered with
// checkmode as it was at one moment, and nothing else changes. Under
// ThreadSanitizer (make test-threads) this checks the element's locking.
TEST_F(GstKestrova, PropertiesChangeFromAnotherThreadWhileBuffersFlow) {
    const size_t plain = 0, checked = 3;  // the defaults, and with checkmode
    ASSERT_TRUE(kParamSets[checked].checkmode);
    ElementHarness harness;
    harness.SetCaps(Yuy2Caps(kWidth, kHeight));
    std::atomic<bool> done{false};
    std::thread application([&] {
        for (int round = 0; !done; ++round) {
            const bool odd = round % 2;
            gst_util_set_object_arg(G_OBJECT(harness.element()), "mode",
                                    odd ? "interlaced" : "auto");
            g_object_set(harness.element(), "checkmode", gboolean{odd}, "post-messages",
                         gboolean{odd}, "pass1", kParamSets[plain].pass1, nullptr);
            gint pass1 = 0, w = 0;
            gboolean checkmode = FALSE;
            g_object_get(harness.element(), "pass1", &pass1, "w", &w, "checkmode", &checkmode,
                         nullptr);
            EXPECT_EQ(pass1, kParamSets[plain].pass1);
            EXPECT_EQ(w, kParamSets[plain].w);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_EQ(harness.Push(MakeBuffer(frames_[size_t(n)])), GST_FLOW_OK);
            const GstRef<GstBuffer> out = harness.Pull();
            ASSERT_TRUE(out);
            const Image image = ReadBuffer(out.get(), kWidth, kHeight);
            EXPECT_TRUE(image.bytes == Expected(checked, n).bytes ||
                        image.bytes == Expected(plain, n).bytes)
                << "round " << round << ", frame " << n;
        }
    }
    done = true;
    application.join();
    EXPECT_THAT(harness.TakeErrors(), ElementsAre());
}

// Input and output rows at strides of their own, each side padded or not:
// the bytes and the count of changed macropixels are the command's.
TEST_F(GstKestrova, PaddedRowsOnEitherSideGiveTheSameBytesAndCount) {
    const int row_bytes = 2 * kWidth;
    const struct {
        int in_stride, in_offset;
        bool padded_out;
    } cases[] = {
        {row_bytes + 40, 0, false},
        {row_bytes + 6, 2 * row_bytes + 3, false},
        {0, 0, true},
        {row_bytes + 132, 17, true},
    };
    const size_t set = 1;  // many repaired macropixels: a stride mix-up shows
    for (const auto& c : cases) {
        ElementHarness harness;
        if (c.padded_out)
            gst_pad_add_probe(harness.get()->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                              ProposePaddedPool, GINT_TO_POINTER(3), nullptr);
        kParamSets[set].Apply(harness.element());
        g_object_set(harness.element(), "post-messages", TRUE, nullptr);
        harness.SetCaps(Yuy2Caps(kWidth, kHeight));
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_EQ(harness.Push(MakeBuffer(frames_[size_t(n)], c.in_stride, c.in_offset)),
                      GST_FLOW_OK);
            const GstRef<GstBuffer> out = harness.Pull();
            ASSERT_TRUE(out);
            int out_stride = 0;
            const Image image = ReadBuffer(out.get(), kWidth, kHeight, &out_stride);
            EXPECT_EQ(image.bytes, Expected(set, n).bytes)
                << "in stride " << c.in_stride << ", frame " << n;
            if (c.padded_out) {
                EXPECT_GT(out_stride, row_bytes);
            }
        }
        const auto messages = harness.TakeElementMessages();
        ASSERT_EQ(messages.size(), size_t(kFrames));
        for (int n = 0; n < kFrames; ++n) {
            guint64 changed = 0;
            EXPECT_TRUE(gst_structure_get_uint64(messages[size_t(n)].get(), "changed", &changed));
            EXPECT_EQ(changed, counts_.at(set).changed.at(size_t(n)))
                << "in stride " << c.in_stride << ", frame " << n;
        }
    }
}

TEST_F(GstKestrova, BuffersThatDoNotHoldAFrameStopTheStreamWithAnError) {
    const int row_bytes = 2 * kWidth;
    const Image& image = frames_[0];
    const auto with_meta = [&](int stride, size_t size) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(buffer, 0, 0x80, size);
        gsize offsets[GST_VIDEO_MAX_PLANES] = {};
        gint strides[GST_VIDEO_MAX_PLANES] = {stride};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_YUY2,
                                       kWidth, kHeight, 1, offsets, strides);
        return buffer;
    };
    const size_t frame_size = size_t(row_bytes) * kHeight;
    const struct {
        const char* what;
        GstBuffer* buffer;
        const char* reason;
    } cases[] = {
        {"one byte short", gst_buffer_new_allocate(nullptr, frame_size - 1, nullptr),
         "could not be mapped"},
        {"rows past the end",
         with_meta(row_bytes + 4, size_t(row_bytes + 4) * (kHeight - 1) + row_bytes - 1),
         "do not fit"},
        {"rows that overlap", with_meta(row_bytes - 4, frame_size), "do not fit"},
        {"rows upwards", with_meta(-row_bytes, frame_size), "do not fit"},
    };
    for (const auto& c : cases) {
        ElementHarness harness;
        harness.SetCaps(Yuy2Caps(kWidth, kHeight));
        ASSERT_EQ(harness.Push(MakeBuffer(image)), GST_FLOW_OK);
        ASSERT_TRUE(harness.Pull());
        EXPECT_EQ(harness.Push(c.buffer), GST_FLOW_ERROR) << c.what;
        EXPECT_FALSE(harness.Pull()) << c.what;
        EXPECT_THAT(harness.TakeErrors(), ElementsAre(HasSubstr(c.reason))) << c.what;
    }

    // Planes of 96 x 48 luma, told by a video meta, the first `first` bytes
    // in; the buffer ends one byte short, the U and V strides differ or
    // 16-bit samples are at odd addresses. 4:2:0: two planes of 48 x 24
    // chroma; 4:1:1: 24 x 48; NV12: one of 96 x 24; v210 one plane.
    const auto planar = [&](GstVideoFormat format, std::vector<gint> strides, size_t chroma_bytes,
                            size_t size, gsize first = 0) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(buffer, 0, 0x80, size);
        const gsize luma_bytes = gsize(strides[0]) * kHeight;
        gsize offsets[GST_VIDEO_MAX_PLANES] = {first, first + luma_bytes,
                                               first + luma_bytes + chroma_bytes};
        gint plane_strides[GST_VIDEO_MAX_PLANES] = {};
        std::copy(strides.begin(), strides.end(), plane_strides);
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, kWidth, kHeight,
                                       guint(strides.size()), offsets, plane_strides);
        return buffer;
    };
    const size_t luma = 96 * 48;
    const struct {
        const char* what;
        const char* format;
        GstBuffer* buffer;
        const char* reason;
    } planar_cases[] = {
        {"chroma rows past the end", "I420",
         planar(GST_VIDEO_FORMAT_I420, {96, 48, 48}, 64 * 24, luma + 64 * 24 + 48 * 24 - 1),
         "do not fit"},
        {"U and V strides that differ", "I420",
         planar(GST_VIDEO_FORMAT_I420, {96, 48, 56}, 64 * 24, luma + 64 * 24 + 56 * 24),
         "different strides"},
        {"4:1:1 chroma rows past the end", "Y41B",
         planar(GST_VIDEO_FORMAT_Y41B, {96, 24, 24}, 24 * 48, luma + 2 * 24 * 48 - 1),
         "do not fit"},
        {"interleaved chroma rows past the end", "NV12",
         planar(GST_VIDEO_FORMAT_NV12, {96, 96}, 96 * 24, luma + 96 * 24 - 1), "do not fit"},
        {"16-bit luma rows that overlap", "I422_10LE",
         planar(GST_VIDEO_FORMAT_I422_10LE, {190, 96, 96}, 96 * 48, 190 * 48 + 2 * 96 * 48),
         "do not fit"},
        {"16-bit chroma rows past the end", "I422_10LE",
         planar(GST_VIDEO_FORMAT_I422_10LE, {192, 96, 96}, 96 * 48, 2 * luma + 2 * 96 * 48 - 1),
         "do not fit"},
        {"16-bit samples at an odd address", "I422_10LE",
         planar(GST_VIDEO_FORMAT_I422_10LE, {192, 96, 96}, 96 * 48, 1 + 2 * luma + 2 * 96 * 48, 1),
         "not at even addresses"},
        {"16-bit rows an odd number of bytes apart", "I420_10LE",
         planar(GST_VIDEO_FORMAT_I420_10LE, {192, 97, 97}, 97 * 24, 2 * luma + 2 * 97 * 24),
         "not at even addresses"},
        {"v210 rows past the end", "v210", planar(GST_VIDEO_FORMAT_v210, {256}, 0, 256 * 48 - 1),
         "do not fit"},
    };
    for (const auto& c : planar_cases) {
        ElementHarness harness;
        harness.SetCaps(CapsFor(c.format, kWidth, "interleaved"));
        EXPECT_EQ(harness.Push(c.buffer), GST_FLOW_ERROR) << c.what;
        EXPECT_FALSE(harness.Pull()) << c.what;
        EXPECT_THAT(harness.TakeErrors(), ElementsAre(HasSubstr(c.reason))) << c.what;
    }
}

}  // namespace
