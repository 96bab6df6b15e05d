// The OBS filter's allocations, with a global allocator that fails on
// demand: after the first frame of a size nothing is allocated, frame after
// frame, in any format; and a frame whose work buffers cannot be had passes
// through untouched, the filter working again at the next change.
#include <obs-module.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "obs/comb_filter.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/obs_frames.h"

// Drives the filter through its callback table, with no module loaded, so text lookups simply give
// back the key and allocate nothing. Both tests prepare their frames first, arm the allocator with
// a countdown just before calling the filter, and disarm it before they copy frame bytes again,
// because those copies allocate too. One test expects the armed failure never to fire; the other
// moves it one allocation later on each pass until it no longer fires.
const char* obs_module_text(const char* key) {
    return key;
}

namespace {

using testing_support::FrameBytes;
using testing_support::ObsFrame;

// Owns one filter instance and its settings. The defaults must be in the settings before create
// reads them, and the instance is destroyed before the settings are released.
struct Filter {
    Filter() : info(kestrova_obs::CombRepairInfo()), settings(obs_data_create()) {
        info.get_defaults(settings);
        data = info.create(settings, nullptr);
    }
    ~Filter() {
        info.destroy(data);
        obs_data_release(settings);
    }
    obs_source_info info;
    obs_data_t* settings;
    void* data;
};

TEST(ObsFilterAllocation, NothingIsAllocatedAfterTheFirstFrameOfASize) {
    std::mt19937 random(7);
    for (const testing_support::ObsFormat& format : testing_support::ObsFormats()) {
        SCOPED_TRACE(get_video_format_name(format.format));
        Filter filter;
        // The same filter gets both widths, so the second one is a change of size on a live
        // instance.
        for (const int width : {64, 96}) {
            const auto samples = testing_support::WovenObsSamples(
                testing_support::PlanarFormatOf(format, width, 48), random, 1);
            std::vector<ObsFrame> frames;
            frames.push_back(testing_support::MakeObsFrame(format.format, samples, random));
            for (int n = 1; n < 4; ++n) {
                frames.emplace_back(obs_source_frame_create(format.format, uint32_t(width), 48));
                // Copies are made while allocation still works, and before frame 0 is filtered in
                // place, so all four start with the same picture.
                obs_source_frame_copy(frames[n].get(), frames[0].get());
            }
            const std::vector<uint8_t> untouched = FrameBytes(*frames[1]);
            filter.info.filter_video(filter.data, frames[0].get());
            EXPECT_NE(FrameBytes(*frames[0]), untouched) << "the frame was not filtered";
            // With a countdown of 1, the very first allocation in the next three calls would fail
            // and be recorded.
            testing_support::FailAllocation(1);
            for (int n = 1; n < 4; ++n)
                filter.info.filter_video(filter.data, frames[n].get());
            EXPECT_FALSE(testing_support::AllocationFailed()) << "width " << width;
            testing_support::FailAllocation(0);
            EXPECT_EQ(FrameBytes(*frames[3]), FrameBytes(*frames[0]));
        }
    }
}

TEST(ObsFilterAllocation, AFrameWithoutItsBuffersPassesThroughUntouched) {
    std::mt19937 random(8);
    const auto samples =
        testing_support::WovenObsSamples({96, 48, convert::Chroma::k420PerField, 8}, random, 1);
    // A new filter on each pass starts without buffers, so countdown 1 fails its first allocation,
    // 2 its second, and so on.
    for (long countdown = 1;; ++countdown) {
        SCOPED_TRACE(countdown);
        Filter filter;
        ObsFrame frame = testing_support::MakeObsFrame(VIDEO_FORMAT_NV12, samples, random);
        const std::vector<uint8_t> before = FrameBytes(*frame);
        testing_support::FailAllocation(countdown);
        ASSERT_EQ(filter.info.filter_video(filter.data, frame.get()), frame.get());
        const bool failed = testing_support::AllocationFailed();
        testing_support::FailAllocation(0);
        // The countdown outlasted the frame's allocations, so every one has had its turn to fail.
        if (!failed) break;
        EXPECT_EQ(FrameBytes(*frame), before);
        // The same frames again: no new try, no change.
        filter.info.filter_video(filter.data, frame.get());
        EXPECT_EQ(FrameBytes(*frame), before);
        // Another size is tried afresh, and filtered.
        ObsFrame other = testing_support::MakeObsFrame(
            VIDEO_FORMAT_NV12,
            testing_support::WovenObsSamples({64, 48, convert::Chroma::k420PerField, 8}, random, 1),
            random);
        const std::vector<uint8_t> other_before = FrameBytes(*other);
        filter.info.filter_video(filter.data, other.get());
        EXPECT_NE(FrameBytes(*other), other_before);
    }
}

}  // namespace
