// The built module through libobs itself: loaded as OBS loads plugins, the
// filter found by its id among the filters, its name, properties and
// defaults as the parameter table has them, through the module's own locale
// file. Then, where an X display is there (obs_display.sh starts Xvfb, and
// Mesa renders in software), libobs's video pipeline: a source of the test's
// own feeds frames of every format through the filter and a probe filter
// after it, which reads them back equal to the command's, each with the
// timestamp it went in with, and parameter changes reach the next frames.
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <util/platform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/params.h"
#include "obs/comb_filter.h"
#include "tests/support/command.h"
#include "tests/support/obs_frames.h"
#include "tests/support/x_display.h"

namespace {

using kestrova::FilterParams;
using testing_support::FrameBytes;
using testing_support::MakeObsFrame;
using testing_support::ObsFormat;
using testing_support::ObsFrame;
using testing_support::PlanarImage;

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr const char* kFilterId = kestrova_obs::kFilterId;

struct DataRelease {
    void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using Settings = std::unique_ptr<obs_data_t, DataRelease>;
struct PropertiesDestroy {
    void operator()(obs_properties_t* properties) const { obs_properties_destroy(properties); }
};
struct SourceRelease {
    void operator()(obs_source_t* source) const { obs_source_release(source); }
};
using Source = std::unique_ptr<obs_source_t, SourceRelease>;

// libobs for the whole run: started once on the display, and the module
// loaded as OBS loads it. libobs 29 on Linux starts only with an X display
// (its hotkeys need one).
struct Obs {
    void* display = nullptr;  // a Display*
    std::string problem;      // why libobs did not start, or empty
    obs_module_t* module = nullptr;
    bool video = false;         // whether the video pipeline runs
    std::string video_problem;  // else why not
};

Obs& TheObs() {
    static Obs* const obs = [] {
        auto* o = new Obs;
        o->display = testing_support::OpenXDisplay();
        if (!o->display) {
            o->problem =
                "libobs needs an X display, and there is none (DISPLAY unset or not "
                "reachable; obs_display.sh starts Xvfb where Debian's xvfb is installed)";
            return o;
        }
        obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
        obs_set_nix_platform_display(o->display);
        if (!obs_startup("en-US", nullptr, nullptr)) {
            o->problem = "obs_startup failed (see libobs's log above)";
            return o;
        }
        if (obs_open_module(&o->module, KESTROVA_OBS_MODULE, KESTROVA_OBS_DATA) != MODULE_SUCCESS ||
            !obs_init_module(o->module))
            o->module = nullptr;
        obs_video_info video{};
        video.graphics_module = "libobs-opengl";
        video.fps_num = 60;
        video.fps_den = 1;
        video.base_width = video.output_width = kWidth;
        video.base_height = video.output_height = kHeight;
        video.output_format = VIDEO_FORMAT_NV12;
        video.gpu_conversion = true;
        video.colorspace = VIDEO_CS_709;
        video.range = VIDEO_RANGE_PARTIAL;
        video.scale_type = OBS_SCALE_BICUBIC;
        const int status = obs_reset_video(&video);
        o->video = status == OBS_VIDEO_SUCCESS;
        if (!o->video)
            o->video_problem = "obs_reset_video failed with " + std::to_string(status) +
                               " (OpenGL through EGL on the display: see libobs's log above)";
        return o;
    }();
    return *obs;
}

class ObsModule : public testing::Test {
  protected:
    void SetUp() override {
        if (!TheObs().problem.empty()) GTEST_SKIP() << TheObs().problem;
        ASSERT_NE(TheObs().module, nullptr) << "libobs did not load " << KESTROVA_OBS_MODULE;
    }
};

TEST_F(ObsModule, LoadsAndListsTheFilterForAsynchronousSources) {
    EXPECT_STREQ(obs_get_module_description(TheObs().module),
                 "Repairs comb, the saw-tooth edges that motion leaves in interlaced video, in "
                 "the frames of a capture source, with no frame of delay");
    bool listed = false;
    const char* id;
    for (size_t i = 0; obs_enum_filter_types(i, &id); ++i)
        listed = listed || id == std::string(kFilterId);
    EXPECT_TRUE(listed);
    EXPECT_STREQ(obs_source_get_display_name(kFilterId), "Kestrova comb repair");
    EXPECT_EQ(obs_get_source_output_flags(kFilterId),
              uint32_t{OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC});
}

// The properties are the table's: names, ranges, defaults, and the texts
// of the module's locale file, which must be the table's too.
TEST_F(ObsModule, PropertiesAndDefaultsAreTheParameterTables) {
    const Settings defaults(obs_get_source_defaults(kFilterId));
    const std::unique_ptr<obs_properties_t, PropertiesDestroy> properties(
        obs_get_source_properties(kFilterId));
    ASSERT_TRUE(properties);
    obs_property_t* property = obs_properties_first(properties.get());
    for (const kestrova::ParamInfo& param : kestrova::kParams) {
        SCOPED_TRACE(param.name);
        ASSERT_NE(property, nullptr);
        EXPECT_STREQ(obs_property_name(property), param.name);
        EXPECT_STREQ(obs_property_description(property), param.name);
        EXPECT_STREQ(obs_property_long_description(property), param.effect);
        EXPECT_EQ(obs_data_get_default_int(defaults.get(), param.name), param.default_value);
        if (param.type == kestrova::ParamType::kBool) {
            ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_LIST);
            ASSERT_EQ(obs_property_list_item_count(property), 2u);
            EXPECT_STREQ(obs_property_list_item_name(property, 0), "Repair");
            EXPECT_EQ(obs_property_list_item_int(property, 0), 0);
            EXPECT_STREQ(obs_property_list_item_name(property, 1), "Show selection");
            EXPECT_EQ(obs_property_list_item_int(property, 1), 1);
        } else {
            ASSERT_EQ(obs_property_get_type(property), OBS_PROPERTY_INT);
            EXPECT_EQ(obs_property_int_type(property), OBS_NUMBER_SLIDER);
            EXPECT_EQ(obs_property_int_min(property), param.minimum);
            EXPECT_EQ(obs_property_int_max(property), param.maximum);
            EXPECT_EQ(obs_property_int_step(property), 1);
        }
        obs_property_next(&property);
    }
    EXPECT_EQ(property, nullptr) << "a property beyond the table's";
}

TEST_F(ObsModule, FilterIsCreatedByItsIdAndTakesSettings) {
    const Source filter(obs_source_create_private(kFilterId, "kestrova", nullptr));
    ASSERT_TRUE(filter);
    EXPECT_EQ(obs_source_get_type(filter.get()), OBS_SOURCE_TYPE_FILTER);
    const Settings change(obs_data_create());
    obs_data_set_int(change.get(), "pass1", 20);
    obs_data_set_int(change.get(), "checkmode", 1);
    obs_source_update(filter.get(), change.get());
    const Settings now(obs_source_get_settings(filter.get()));
    EXPECT_EQ(obs_data_get_int(now.get(), "pass1"), 20);
    EXPECT_EQ(obs_data_get_int(now.get(), "checkmode"), 1);
    EXPECT_EQ(obs_data_get_int(now.get(), "pass2"),
              kestrova::InfoOf(kestrova::Param::kPass2).default_value);
}

// What the probe after the filter saw: each frame's bytes by the
// timestamp it came with.
struct Probe {
    std::mutex mutex;
    std::map<uint64_t, std::vector<uint8_t>> frames;
};
Probe g_probe;

obs_source_frame* ProbeFrame(void*, obs_source_frame* frame) {
    const std::lock_guard<std::mutex> lock(g_probe.mutex);
    g_probe.frames[frame->timestamp] = FrameBytes(*frame);
    return frame;
}

void RegisterTestSources() {
    obs_source_info probe{};
    probe.id = "kestrova_test_probe";
    probe.type = OBS_SOURCE_TYPE_FILTER;
    probe.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    probe.get_name = [](void*) { return "probe"; };
    probe.create = [](obs_data_t*, obs_source_t*) -> void* { return &g_probe; };
    probe.destroy = [](void*) {};
    probe.filter_video = ProbeFrame;
    obs_register_source(&probe);
    // A source whose frames the test outputs itself.
    obs_source_info source{};
    source.id = "kestrova_test_source";
    source.type = OBS_SOURCE_TYPE_INPUT;
    source.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    source.get_name = [](void*) { return "frames"; };
    source.create = [](obs_data_t*, obs_source_t* self) -> void* { return self; };
    source.destroy = [](void*) {};
    obs_register_source(&source);
}

FilterParams Tuned() {
    FilterParams params;
    params.pass1 = 30;
    params.w = 2;
    params.checkmode = true;
    return params;
}

class ObsPipeline : public testing_support::Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (!TheObs().problem.empty()) GTEST_SKIP() << TheObs().problem;
        ASSERT_NE(TheObs().module, nullptr) << "libobs did not load " << KESTROVA_OBS_MODULE;
        if (!TheObs().video)
            GTEST_SKIP() << "libobs's video pipeline cannot run here: " << TheObs().video_problem;
        static const bool registered = (RegisterTestSources(), true);
        (void)registered;
    }

    // The command's frames for `frames` (each call replacing the last one's).
    std::vector<PlanarImage> CommandFrames(const std::vector<PlanarImage>& frames,
                                           const FilterParams& params) {
        testing_support::WriteFile(Path("in.y4m"), testing_support::Y4mStream(frames));
        std::vector<std::string> args{"--quiet", "-y",
                                      "--pass1", std::to_string(params.pass1),
                                      "--w",     std::to_string(params.w)};
        if (params.checkmode) args.push_back("--checkmode");
        args.insert(args.end(), {Path("in.y4m"), Path("out.y4m")});
        const testing_support::Result result = Kestrova(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return testing_support::ReadY4mFrames(testing_support::ReadFile(Path("out.y4m")),
                                              frames.at(0).format());
    }
};

// What came out of the filter for a frame the source output.
struct Seen {
    uint64_t timestamp = 0;
    std::vector<uint8_t> bytes;
};

// Outputs `frame` from the source with a new timestamp and waits until the
// probe has a frame of that timestamp.
Seen Through(obs_source_t* source, obs_source_frame& frame) {
    frame.timestamp = os_gettime_ns();
    video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                frame.color_range_min, frame.color_range_max);
    obs_source_output_video(source, &frame);
    // Each frame is rendered within a few of libobs's frames; 30 s is a
    // failure, never a pass.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        {
            const std::lock_guard<std::mutex> lock(g_probe.mutex);
            const auto found = g_probe.frames.find(frame.timestamp);
            if (found != g_probe.frames.end()) return {found->first, found->second};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the frame at " << frame.timestamp << " never reached the probe";
    return {};
}

Settings SettingsFor(const FilterParams& params) {
    Settings settings(obs_data_create());
    for (size_t i = 0; i < kestrova::kParams.size(); ++i)
        obs_data_set_int(settings.get(), kestrova::kParams[i].name, params.Get(i));
    return settings;
}

TEST_F(ObsPipeline, FramesOfEveryFormatComeOutAsTheCommandsWithTheirOwnTimestamps) {
    std::mt19937 random(24);
    const Source source(obs_source_create("kestrova_test_source", "frames", nullptr, nullptr));
    const Source filter(obs_source_create_private(kFilterId, "kestrova", nullptr));
    const Source probe(obs_source_create_private("kestrova_test_probe", "probe", nullptr));
    ASSERT_TRUE(source && filter && probe);
    obs_source_filter_add(source.get(), filter.get());
    obs_source_filter_add(source.get(), probe.get());  // after the filter
    obs_source_set_async_unbuffered(source.get(), true);
    obs_scene_t* scene = obs_scene_create_private("scene");
    obs_scene_add(scene, source.get());
    obs_set_output_source(0, obs_scene_get_source(scene));

    for (const ObsFormat& format : testing_support::ObsFormats()) {
        SCOPED_TRACE(get_video_format_name(format.format));
        const convert::PlanarFormat planar =
            testing_support::PlanarFormatOf(format, kWidth, kHeight);
        std::vector<PlanarImage> sources;
        for (int n = 0; n < 4; ++n)
            sources.push_back(testing_support::WovenObsSamples(planar, random, n));
        const std::vector<PlanarImage> repaired = CommandFrames(sources, FilterParams{});
        const std::vector<PlanarImage> painted = CommandFrames(sources, Tuned());
        obs_source_update(filter.get(), SettingsFor(FilterParams{}).get());
        for (int n = 0; n < 4; ++n) {
            // The last two after a change of the parameters.
            if (n == 2) obs_source_update(filter.get(), SettingsFor(Tuned()).get());
            const std::vector<PlanarImage>& expected = n < 2 ? repaired : painted;
            ObsFrame frame = MakeObsFrame(format.format, sources[n], random);
            ObsFrame want(obs_source_frame_create(format.format, kWidth, kHeight));
            obs_source_frame_copy(want.get(), frame.get());
            testing_support::PutSamples(*want, expected[n]);
            const Seen seen = Through(source.get(), *frame);
            ASSERT_EQ(seen.bytes, FrameBytes(*want)) << "frame " << n;
            // No frame of delay: frame n comes out as frame n, with its
            // own timestamp.
            std::printf("%s frame %d: in with timestamp %llu ns, out with %llu ns\n",
                        get_video_format_name(format.format), n,
                        static_cast<unsigned long long>(frame->timestamp),
                        static_cast<unsigned long long>(seen.timestamp));
        }
    }
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene);
    obs_source_filter_remove(source.get(), probe.get());
    obs_source_filter_remove(source.get(), filter.get());
}

}  // namespace
