// The kestrova GStreamer element in a harness, against the kestrova command.
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/params.h"
#include "tests/support/gst_element.h"
#include "tests/support/y4m_files.h"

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

constexpr int kWidth = 96;
constexpr int kHeight = 48;
constexpr int kFrames = 3;

// Parameters as the element's properties and as the command's options.
struct Params {
    const char* name;
    int pass1 = 48;
    int pass2 = 34;
    int w = 4;
    bool checkmode = false;

    void Apply(GstElement* element) const {
        g_object_set(element, "pass1", pass1, "pass2", pass2, "w", w, "checkmode",
                     gboolean{checkmode}, nullptr);
    }
    std::vector<std::string> Options() const {
        std::vector<std::string> options{"--pass1", std::to_string(pass1),
                                         "--pass2", std::to_string(pass2),
                                         "--w",     std::to_string(w)};
        if (checkmode) options.push_back("--checkmode");
        return options;
    }
};

const Params kParamSets[] = {
    {.name = "defaults"},
    {.name = "seeds everywhere", .pass1 = 30, .pass2 = 0, .w = 0},
    {.name = "wide gaps", .pass1 = 40, .pass2 = 20, .w = 12},
    {.name = "check mode", .checkmode = true},
    {.name = "range ends", .pass1 = 0, .pass2 = kestrova::kMaxThreshold, .w = kestrova::kMaxGap},
};

std::vector<Image> WovenFrames() {
    std::vector<Image> images;
    for (int n = 0; n < kFrames; ++n)
        images.push_back(testing_support::WovenImage(kWidth, kHeight, n));
    return images;
}

// The status of the built kestrova command run with `args`.
int RunKestrova(std::vector<std::string> args) {
    args.insert(args.begin(), KESTROVA_CLI_PATH);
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

class GstKestrova : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        problem_ = testing_support::StartGstreamerWithElement();
        if (!problem_.empty()) return;
        char pattern[] = "/tmp/kestrova-gst-XXXXXX";
        if (!mkdtemp(pattern)) {
            problem_ = "no temporary folder";
            return;
        }
        dir_ = pattern;
        // The command's frames at every parameter set, once for the suite.
        frames_ = WovenFrames();
        std::ofstream(dir_ / "in.y4m", std::ios::binary) << testing_support::Y4mStream(frames_);
        for (const Params& params : kParamSets) {
            std::vector<std::string> args = params.Options();
            args.insert(args.end(), {"--quiet", dir_ / "in.y4m", dir_ / "out.y4m"});
            if (RunKestrova(args) != 0) {
                problem_ = std::string("the command failed at ") + params.name;
                return;
            }
            expected_.push_back(testing_support::ReadY4mFile(dir_ / "out.y4m", kWidth));
        }
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void SetUp() override { ASSERT_EQ(problem_, ""); }

    // What the command made of frame `n` with the parameter set `set`.
    static const Image& Expected(size_t set, int n) { return expected_.at(set).at(size_t(n)); }

    static inline std::string problem_;
    static inline fs::path dir_;
    static inline std::vector<Image> frames_;
    static inline std::vector<std::vector<Image>> expected_;  // per parameter set
};

TEST_F(GstKestrova, NegotiatesYuy2I420AndY42bOfAnyInterlaceModeAndNothingElse) {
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
        {"video/x-raw, format=RGB, width=720, height=480, framerate=25/1", false},
        {"video/x-raw, format=I420, width=720, height=480, framerate=25/1, "
         "interlace-mode=interleaved",
         true},
        {"video/x-raw, format=Y42B, width=720, height=480, framerate=25/1", true},
        {"video/x-raw, format=NV12, width=720, height=480, framerate=25/1", false},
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

TEST_F(GstKestrova, RefusedSizesFailNegotiationWithOneErrorEach) {
    const struct {
        const char* format;
        int width, height;
        const char* reason;
    } cases[] = {
        {"YUY2", 97, 48, "odd width"},
        {"I420", 721, 480, "odd width"},
        {"YUY2", 65538, 2, "rows of more than 32768 macropixels"},
        {"Y42B", 4, 32769, "more than 32768 rows"},
    };
    for (const auto& c : cases) {
        ElementHarness harness;
        // Refused, accepted, refused again: each refusal says why, once.
        for (int round = 0; round < 2; ++round) {
            std::string caps = Yuy2Caps(c.width, c.height);
            caps.replace(caps.find("YUY2"), 4, c.format);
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
        GParamSpec* spec = g_object_class_find_property(klass, c.name);
        ASSERT_TRUE(spec) << c.name;
        const auto* int_spec = G_PARAM_SPEC_INT(spec);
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
            EXPECT_TRUE(g_param_value_validate(spec, &given)) << c.name << " " << value;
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

    gboolean checkmode = TRUE;
    g_object_get(harness.element(), "checkmode", &checkmode, nullptr);
    EXPECT_FALSE(checkmode);
}

// One stream through every parameter set in turn: each change applies from
// the next buffer on.
TEST_F(GstKestrova, OutputIsTheCommandsAsPropertiesChange) {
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
    EXPECT_THAT(harness.TakeErrors(), ElementsAre());
}

// Downstream hands out buffers from a pool whose rows are padded on the
// right and whose frame starts `rows_above` rows in.
GstPadProbeReturn ProposePaddedPool(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer user_data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    const auto rows_above = guint(GPOINTER_TO_INT(user_data));
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video_info;
    gst_video_info_from_caps(&video_info, caps);

    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(video_info.size), 0, 0);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    GstVideoAlignment alignment;
    gst_video_alignment_reset(&alignment);
    alignment.padding_right = 22;
    alignment.padding_top = rows_above;
    gst_buffer_pool_config_set_video_alignment(config, &alignment);
    gst_buffer_pool_set_config(pool, config);
    gst_query_add_allocation_pool(query, pool, guint(video_info.size), 0, 0);
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    gst_object_unref(pool);
    return GST_PAD_PROBE_HANDLED;
}

// A planar frame of `info`'s size and format holding the planar bytes of a
// YUV4MPEG2 frame. With `padding` 0 it has GStreamer's own layout; otherwise
// its planes start `padding` bytes apart and each row is `padding` bytes
// longer than GStreamer would make it, told by a video meta.
GstBuffer* PlanarBuffer(const GstVideoInfo& info, const std::string& y4m_planes, int padding = 0) {
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    size_t size = 0;
    for (guint plane = 0; plane < 3; ++plane) {
        offsets[plane] = padding ? size + size_t(padding) : info.offset[plane];
        strides[plane] = info.stride[plane] + padding;
        size = offsets[plane] + size_t(strides[plane]) * GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
    }
    if (!padding) size = info.size;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_memset(buffer, 0, 0xa5, size);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    size_t at = 0;
    for (guint plane = 0; plane < 3; ++plane) {
        const int width = int(GST_VIDEO_INFO_COMP_WIDTH(&info, plane));
        for (int y = 0; y < int(GST_VIDEO_INFO_COMP_HEIGHT(&info, plane)); ++y, at += size_t(width))
            std::memcpy(map.data + offsets[plane] + size_t(y) * size_t(strides[plane]),
                        y4m_planes.data() + at, size_t(width));
    }
    gst_buffer_unmap(buffer, &map);
    if (padding)
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE,
                                       GST_VIDEO_INFO_FORMAT(&info), guint(kWidth), guint(kHeight),
                                       3, offsets, strides);
    return buffer;
}

std::string Y4mPlanes(GstBuffer* buffer, const GstVideoInfo& info) {
    GstVideoFrame frame;
    EXPECT_TRUE(
        gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ));
    std::string planes;
    for (guint plane = 0; plane < 3; ++plane) {
        const auto* data = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++y)
            planes.append(data + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane),
                          size_t(GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane)));
    }
    gst_video_frame_unmap(&frame);
    return planes;
}

// The planar formats give the command's bytes for a stream of the same
// kind: 4:2:2 as it is, 4:2:0 with its chroma rows by field when the frames
// are interlaced and by frame when they are progressive (in mixed mode, as
// each buffer's flag says). The stream's frames are the woven frames, read
// back as planes by the command itself. Padded planes on either side give
// the same bytes.
TEST_F(GstKestrova, PlanarFramesGiveTheCommandsBytes) {
    struct Case {
        const char* caps;
        const char* y4m_tags;  // the stream the command filters
        bool flagged = false;  // buffers flagged as interlaced
    };
    for (const Case& c : {Case{"format=Y42B", "It C422"},
                          Case{"format=I420, interlace-mode=interleaved", "It C420jpeg"},
                          Case{"format=I420, interlace-mode=progressive", "Ip C420jpeg"},
                          Case{"format=I420, interlace-mode=mixed", "It C420jpeg", true},
                          Case{"format=I420, interlace-mode=mixed", "Ip C420jpeg"}}) {
        // The woven frames as planar frames of the case's chroma format.
        const bool is420 = std::string(c.y4m_tags).find("420") != std::string::npos;
        const std::string tight = testing_support::Y4mStream(frames_);
        std::string stream = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" +
                             std::to_string(kHeight) + " F25:1 " + c.y4m_tags + "\n";
        std::vector<std::string> frames;
        const size_t luma = size_t(kWidth * kHeight), chroma422 = luma / 2;
        for (int n = 0; n < kFrames; ++n) {
            const size_t at = tight.find('\n') + 1 + size_t(n) * (6 + 2 * luma) + 6;
            std::string planes = tight.substr(at, luma);
            // 4:2:0 chroma row r is sampled from its field's rows, so the
            // chroma combs where the luma does.
            for (size_t plane = 0; plane < 2; ++plane)
                for (int r = 0; r < (is420 ? kHeight / 2 : kHeight); ++r) {
                    const int y = is420 ? 2 * r - (r & 1) : r;
                    planes += tight.substr(at + luma + plane * chroma422 + size_t(y * kWidth / 2),
                                           size_t(kWidth / 2));
                }
            frames.push_back(planes);
            stream += "FRAME\n" + planes;
        }
        std::ofstream(dir_ / "planar.y4m", std::ios::binary) << stream;
        ASSERT_EQ(RunKestrova({"--quiet", "--pass1", "30", dir_ / "planar.y4m", dir_ / "out.y4m"}),
                  0);
        std::ifstream file(dir_ / "out.y4m", std::ios::binary);
        const std::string out((std::istreambuf_iterator<char>(file)), {});

        const std::string caps =
            std::string("video/x-raw, ") + c.caps + ", width=96, height=48, framerate=25/1";
        GstVideoInfo info;
        GstRef<GstCaps> parsed(gst_caps_from_string(caps.c_str()));
        ASSERT_TRUE(gst_video_info_from_caps(&info, parsed.get()));
        for (const bool padded : {false, true}) {
            ElementHarness harness;
            if (padded)
                gst_pad_add_probe(harness.get()->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                                  ProposePaddedPool, GINT_TO_POINTER(3), nullptr);
            g_object_set(harness.element(), "pass1", 30, nullptr);
            harness.SetCaps(caps);
            const size_t frame_bytes = frames[0].size();
            for (int n = 0; n < kFrames; ++n) {
                GstBuffer* in = PlanarBuffer(info, frames[size_t(n)], padded ? 13 : 0);
                if (c.flagged) GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
                ASSERT_EQ(harness.Push(in), GST_FLOW_OK);
                const GstRef<GstBuffer> filtered = harness.Pull();
                ASSERT_TRUE(filtered);
                if (padded) {
                    const GstVideoMeta* meta = gst_buffer_get_video_meta(filtered.get());
                    ASSERT_TRUE(meta);
                    EXPECT_GT(meta->stride[1], kWidth / 2);
                }
                const size_t at = out.find('\n') + 1 + size_t(n) * (6 + frame_bytes) + 6;
                EXPECT_TRUE(Y4mPlanes(filtered.get(), info) == out.substr(at, frame_bytes))
                    << caps << (c.flagged ? ", flagged" : "") << (padded ? ", padded" : "")
                    << ", frame " << n;
                EXPECT_TRUE(Y4mPlanes(filtered.get(), info) != frames[size_t(n)]) << caps;
            }
            EXPECT_THAT(harness.TakeErrors(), ElementsAre());
        }
    }
}

TEST_F(GstKestrova, PaddedRowsOnEitherSideGiveTheSameBytes) {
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

    // I420: 96 x 48 luma, two planes of 48 x 24 chroma.
    const auto planar = [&](std::array<gint, 3> strides, size_t size) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(buffer, 0, 0x80, size);
        gsize offsets[GST_VIDEO_MAX_PLANES] = {0, 96 * 48, 96 * 48 + 64 * 24};
        gint plane_strides[GST_VIDEO_MAX_PLANES] = {strides[0], strides[1], strides[2]};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420,
                                       kWidth, kHeight, 3, offsets, plane_strides);
        return buffer;
    };
    const size_t v_end = 96 * 48 + 64 * 24 + 48 * 24;
    const struct {
        const char* what;
        GstBuffer* buffer;
        const char* reason;
    } planar_cases[] = {
        {"chroma rows past the end", planar({96, 48, 48}, v_end - 1), "do not fit"},
        {"U and V strides that differ", planar({96, 48, 56}, v_end + 8 * 23), "different strides"},
    };
    const std::string i420_caps = "video/x-raw, format=I420, width=96, height=48, framerate=25/1";
    for (const auto& c : planar_cases) {
        ElementHarness harness;
        harness.SetCaps(i420_caps);
        EXPECT_EQ(harness.Push(c.buffer), GST_FLOW_ERROR) << c.what;
        EXPECT_FALSE(harness.Pull()) << c.what;
        EXPECT_THAT(harness.TakeErrors(), ElementsAre(HasSubstr(c.reason))) << c.what;
    }
}

}  // namespace
