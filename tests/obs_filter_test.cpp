// The OBS filter's callbacks, linked in, driven with frames that libobs's
// own functions make: every format it takes gives the command's bytes for
// the same frames, in the frame it was given; parameter changes take effect
// from the next frame, never within one; other frames pass through as they
// came, with one log line saying why.
#include <obs-module.h>
#include <util/text-lookup.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/params.h"
#include "obs/comb_filter.h"
#include "obs/locale_keys.h"
#include "tests/support/command.h"
#include "tests/support/obs_frames.h"

// The module's texts, from its en-US locale file, for the filter's code
// linked in without the module around it.
const char* obs_module_text(const char* key) {
    static lookup_t* const lookup = text_lookup_create(KESTROVA_OBS_LOCALE);
    const char* text = key;
    text_lookup_getstr(lookup, key, &text);
    return text;
}

namespace {

using kestrova::FilterParams;
using testing::HasSubstr;
using testing_support::FrameBytes;
using testing_support::MakeObsFrame;
using testing_support::ObsFormat;
using testing_support::ObsFrame;
using testing_support::PlanarImage;

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr int kFrames = 3;

// libobs's log lines of the filter, while one is alive.
class LogLines {
  public:
    LogLines() { base_set_log_handler(Handle, this); }
    ~LogLines() { base_set_log_handler(nullptr, nullptr); }

    std::vector<std::string> Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    [[gnu::format(printf, 2, 0)]] static void Handle(int, const char* format, va_list args,
                                                     void* self) {
        char line[512];
        vsnprintf(line, sizeof line, format, args);
        if (std::string(line).find("[kestrova-obs]") == std::string::npos) return;
        auto* lines = static_cast<LogLines*>(self);
        const std::lock_guard<std::mutex> lock(lines->mutex_);
        lines->lines_.emplace_back(line);
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct DataRelease {
    void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using Settings = std::unique_ptr<obs_data_t, DataRelease>;

// Settings as OBS keeps them for the filter: the defaults, and `params`.
Settings SettingsFor(const FilterParams& params) {
    Settings settings(obs_data_create());
    kestrova_obs::CombRepairInfo().get_defaults(settings.get());
    for (size_t i = 0; i < kestrova::kParams.size(); ++i)
        obs_data_set_int(settings.get(), kestrova::kParams[i].name, params.Get(i));
    return settings;
}

// One filter as OBS drives it, through its callbacks.
class Filter {
  public:
    explicit Filter(const FilterParams& params = {})
        : info_(kestrova_obs::CombRepairInfo()),
          data_(info_.create(SettingsFor(params).get(), nullptr)) {}
    ~Filter() { info_.destroy(data_); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void Update(obs_data_t* settings) { info_.update(data_, settings); }
    void Update(const FilterParams& params) { Update(SettingsFor(params).get()); }
    obs_source_frame* operator()(obs_source_frame* frame) {
        return info_.filter_video(data_, frame);
    }

  private:
    const obs_source_info info_;
    void* const data_;
};

FilterParams Tuned() {
    FilterParams params;
    params.pass1 = 30;
    params.pass2 = 0;
    params.w = 2;
    params.checkmode = true;
    return params;
}

std::vector<std::string> CommandArgs(const FilterParams& params) {
    std::vector<std::string> args;
    const FilterParams defaults;
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        if (params.Get(i) == defaults.Get(i)) continue;
        const std::string name = std::string("--") + kestrova::kParams[i].name;
        if (kestrova::kParams[i].type == kestrova::ParamType::kBool)
            args.push_back(name);
        else
            args.insert(args.end(), {name, std::to_string(params.Get(i))});
    }
    return args;
}

class ObsFilter : public testing_support::Cli {
  protected:
    // The command's frames for `frames`, filtered with `params` (each call
    // replacing the last one's).
    std::vector<PlanarImage> CommandFrames(const std::vector<PlanarImage>& frames,
                                           const FilterParams& params) {
        testing_support::WriteFile(Path("in.y4m"), testing_support::Y4mStream(frames));
        std::vector<std::string> args = CommandArgs(params);
        args.insert(args.end(), {"--quiet", "-y", Path("in.y4m"), Path("out.y4m")});
        const testing_support::Result result = Kestrova(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return testing_support::ReadY4mFrames(testing_support::ReadFile(Path("out.y4m")),
                                              frames.at(0).format());
    }

    // `frame` with its samples as `samples` has them, the rest of its bytes
    // (the padding, P010's low bits) as they were.
    static std::vector<uint8_t> BytesWith(const obs_source_frame& frame,
                                          const PlanarImage& samples) {
        ObsFrame copy(obs_source_frame_create(frame.format, frame.width, frame.height));
        obs_source_frame_copy(copy.get(), &frame);
        testing_support::PutSamples(*copy, samples);
        return FrameBytes(*copy);
    }

    std::mt19937 random_{29};
};

TEST_F(ObsFilter, EveryFormatGivesTheCommandsBytesInTheFrameItWasGiven) {
    for (const FilterParams& params : {FilterParams{}, Tuned()}) {
        for (const ObsFormat& format : testing_support::ObsFormats()) {
            SCOPED_TRACE(testing::Message() << get_video_format_name(format.format)
                                            << ", checkmode " << params.checkmode);
            const convert::PlanarFormat planar =
                testing_support::PlanarFormatOf(format, kWidth, kHeight);
            std::vector<PlanarImage> sources;
            for (int n = 0; n < kFrames; ++n)
                sources.push_back(testing_support::WovenObsSamples(planar, random_, n));
            const std::vector<PlanarImage> expected = CommandFrames(sources, params);
            ASSERT_EQ(expected.size(), size_t(kFrames));

            Filter filter(params);
            bool changed = false;
            for (int n = 0; n < kFrames; ++n) {
                ObsFrame frame = MakeObsFrame(format.format, sources[n], random_);
                const std::vector<uint8_t> want = BytesWith(*frame, expected[n]);
                changed = changed || want != FrameBytes(*frame);
                ASSERT_EQ(filter(frame.get()), frame.get()) << "frame " << n;
                ASSERT_EQ(FrameBytes(*frame), want) << "frame " << n;
            }
            EXPECT_TRUE(changed) << "the command changed nothing: the frames test nothing";
        }
    }
}

// A change reaches the next frame; a frame is filtered with one set of
// parameters whatever the other threads change meanwhile.
TEST_F(ObsFilter, ChangesApplyFromTheNextFrameAndNeverWithinOne) {
    const convert::PlanarFormat planar{kWidth, kHeight, convert::Chroma::k420PerField, 8};
    const std::vector<PlanarImage> sources{testing_support::WovenObsSamples(planar, random_, 1)};
    const std::vector<uint8_t> repaired = FrameBytes(
        *MakeObsFrame(VIDEO_FORMAT_NV12, CommandFrames(sources, FilterParams{}).at(0), random_));
    const std::vector<uint8_t> painted = FrameBytes(
        *MakeObsFrame(VIDEO_FORMAT_NV12, CommandFrames(sources, Tuned()).at(0), random_));
    ASSERT_NE(repaired, painted);

    Filter filter;
    const auto filtered = [&] {
        ObsFrame frame = MakeObsFrame(VIDEO_FORMAT_NV12, sources[0], random_);
        filter(frame.get());
        return FrameBytes(*frame);
    };
    EXPECT_EQ(filtered(), repaired);
    filter.Update(Tuned());
    EXPECT_EQ(filtered(), painted);
    filter.Update(FilterParams{});
    EXPECT_EQ(filtered(), repaired);

    const Settings settings[2] = {SettingsFor(FilterParams{}), SettingsFor(Tuned())};
    std::atomic<bool> done = false;
    std::thread changer([&] {
        for (int i = 0; !done; ++i)
            filter.Update(settings[i % 2].get());
    });
    int mixed = 0;
    for (int n = 0; n < 200; ++n) {
        const std::vector<uint8_t> bytes = filtered();
        mixed += bytes != repaired && bytes != painted;
    }
    done = true;
    changer.join();
    EXPECT_EQ(mixed, 0) << "frames filtered with parts of two settings";
}

// Frames the engine does not take come back as they were: the same frame,
// every byte, and one log line for each kind of frame saying why.
TEST_F(ObsFilter, OtherFramesPassThroughUntouchedWithOneLogLineSayingWhy) {
    struct Case {
        video_format format;
        uint32_t width;
        const char* why;
    };
    const Case cases[] = {
        {VIDEO_FORMAT_I444, kWidth, "4:4:4 frames are not supported"},
        {VIDEO_FORMAT_BGRA, kWidth, "RGB frames are not supported"},
        {VIDEO_FORMAT_YVYU, kWidth, "frames of this format are not supported"},
        {VIDEO_FORMAT_I40A, kWidth, "frames with an alpha plane are not supported"},
        {VIDEO_FORMAT_NV12, kWidth + 1, "frames of odd width are not supported"},
    };
    LogLines log;
    Filter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(get_video_format_name(c.format));
        for (int n = 0; n < 3; ++n) {
            ObsFrame frame(obs_source_frame_create(c.format, c.width, kHeight));
            for (uint8_t* plane : frame->data) {
                if (!plane) continue;
                for (size_t i = 0; i < frame->linesize[0]; ++i)
                    plane[i] = uint8_t(random_());
            }
            const std::vector<uint8_t> before(frame->data[0],
                                              frame->data[0] + frame->linesize[0] * kHeight);
            ASSERT_EQ(filter(frame.get()), frame.get());
            EXPECT_EQ(
                std::vector<uint8_t>(frame->data[0], frame->data[0] + frame->linesize[0] * kHeight),
                before);
        }
        const std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr(c.why));
        EXPECT_THAT(lines[0], HasSubstr(std::to_string(c.width) + "x" + std::to_string(kHeight)));
        EXPECT_THAT(lines[0], HasSubstr("pass through untouched"));
    }
    // Frames it takes again: one line that says so.
    for (int n = 0; n < 2; ++n) {
        ObsFrame frame = MakeObsFrame(VIDEO_FORMAT_YUY2,
                                      testing_support::WovenObsSamples(
                                          {kWidth, kHeight, convert::Chroma::k422, 8}, random_, n),
                                      random_);
        filter(frame.get());
    }
    EXPECT_THAT(log.Take(), testing::ElementsAre(HasSubstr("repairing 96x72 YUY2 frames")));
}

}  // namespace
