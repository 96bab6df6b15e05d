// The GStreamer element when its own allocations fail, with a global
// allocator that fails on demand. GStreamer allocates through GLib, so only
// the element's C++ allocations see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/failing_allocator.h"
#include "tests/support/gst_element.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::ElementHarness;
using testing_support::GstRef;
using testing_support::Image;
using testing_support::ReadBuffer;

bool g_failed = false;  // an allocation failed in the last FilterOnce

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// A YUY2 frame, or an I420 frame whose bytes are the YUY2 frame's first ones.
GstBuffer* MakeFrame(const Image& image, bool i420) {
    if (!i420) return testing_support::MakeBuffer(image);
    const size_t size = size_t(kWidth * kHeight) * 3 / 2;
    return gst_buffer_new_memdup(image.bytes.data(), size);
}

std::string CapsFor(bool i420) {
    std::string caps = testing_support::Yuy2Caps(kWidth, kHeight);
    if (i420) caps.replace(caps.find("YUY2"), 4, "I420");
    return caps;
}

std::vector<uint8_t> BytesOf(GstBuffer* buffer) {
    std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

// Negotiates and pushes one frame, failing the `countdown`th allocation of
// the element on the way (0: none). The flow of the push goes to `flow`.
GstRef<GstBuffer> FilterOnce(ElementHarness& harness, const Image& image, bool i420, long countdown,
                             GstFlowReturn* flow) {
    GstBuffer* buffer = MakeFrame(image, i420);
    const std::string caps = CapsFor(i420);
    testing_support::FailAllocation(countdown);
    harness.SetCaps(caps);
    *flow = harness.Push(buffer);
    const bool failed = testing_support::AllocationFailed();
    testing_support::FailAllocation(0);
    g_failed = failed;
    return harness.Pull();
}

TEST(GstKestrovaAllocation, EveryFailedAllocationStopsTheStreamWithOneErrorAndNothingElse) {
    ASSERT_EQ(testing_support::StartGstreamerWithElement(), "");
    const Image image = testing_support::WovenImage(kWidth, kHeight, 1);
    for (const bool i420 : {false, true}) {
        GstFlowReturn flow = GST_FLOW_OK;
        std::vector<uint8_t> expected;
        {
            ElementHarness harness;
            const GstRef<GstBuffer> out = FilterOnce(harness, image, i420, 0, &flow);
            ASSERT_EQ(flow, GST_FLOW_OK);
            ASSERT_TRUE(out);
            expected = BytesOf(out.get());
        }

        int failures = 0;
        for (long countdown = 1;; ++countdown) {
            ElementHarness harness;
            const GstRef<GstBuffer> out = FilterOnce(harness, image, i420, countdown, &flow);
            if (!g_failed) {
                // Past the last allocation: the frame went through.
                EXPECT_EQ(flow, GST_FLOW_OK);
                ASSERT_TRUE(out);
                EXPECT_EQ(BytesOf(out.get()), expected);
                break;
            }
            ++failures;
            EXPECT_NE(flow, GST_FLOW_OK) << "allocation " << countdown;
            EXPECT_FALSE(out) << "allocation " << countdown;
            EXPECT_THAT(harness.TakeErrors(), ElementsAre(HasSubstr("not enough memory")))
                << "allocation " << countdown;

            // The next buffer finds the memory and gets the frame it should.
            ASSERT_EQ(harness.Push(MakeFrame(image, i420)), GST_FLOW_OK)
                << "allocation " << countdown;
            const GstRef<GstBuffer> retried = harness.Pull();
            ASSERT_TRUE(retried);
            EXPECT_EQ(BytesOf(retried.get()), expected);
        }
        // The worker, the core and its work buffers; for I420 the planar
        // frame's rows besides.
        EXPECT_GE(failures, i420 ? 9 : 7);
    }
}

}  // namespace
