// Construction under allocation failure, with a counting global allocator.
#include <gtest/gtest.h>

#include <string>

#include "host/host_error.h"
#include "host/script_environment.h"
#include "plugin/kestrova_filter.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/frames.h"

namespace {

void* g_watched[3] = {};  // freed pointers among these are cleared
int g_watched_freed = 0;

// Clearing the slot lets each watched pointer count once: if the allocator hands the same address
// out again, freeing it later matches nothing.
void ClearWatched(void* p) {
    for (void*& watched : g_watched)
        if (watched == p) {
            watched = nullptr;
            ++g_watched_freed;
        }
}

}  // namespace

namespace {

// The filter object, then its ten work buffers: the mark map, the grow map,
// the comb rows, the selection's grow, region and repair bits and its fill
// scratch (bits and rows), the span ring and the rows' selected counts.
TEST(Allocation, FailureIsAHostErrorAndLeaksNothing) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const AVSValue args(element, 5);
    const int refs_before = source->RefCount();

    for (long failing = 1; failing <= 11; ++failing) {
        std::string message;
        message.reserve(256);
        const long live_before = testing_support::LiveAllocations();
        testing_support::FailAllocation(failing);
        try {
            kestrova::CreateKestrova(args, nullptr, &env);
        } catch (const host::HostError& error) {
            message = error.what();
        }
        testing_support::FailAllocation(0);
        EXPECT_EQ(testing_support::LiveAllocations(), live_before) << "allocation " << failing;
        EXPECT_EQ(message, "Kestrova: not enough memory for the work buffers of a 64 x 16 clip");
        EXPECT_EQ(source->RefCount(), refs_before);
    }
}

TEST(Allocation, DestructionFreesTheWorkBuffers) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const int refs_before = source->RefCount();

    const long live_before = testing_support::LiveAllocations();
    {
        AVSValue result = kestrova::CreateKestrova(AVSValue(element, 5), nullptr, &env);
        const auto& filter = static_cast<const kestrova::KestrovaFilter&>(*result.AsClip());
        // The maps begin with their slack, kMapAlignment bytes before row 0.
        g_watched[0] = const_cast<uint8_t*>(filter.mark_map.marks(0) - kestrova::kMapAlignment);
        g_watched[1] = const_cast<uint8_t*>(filter.mark_map.grow(0) - kestrova::kMapAlignment);
        g_watched[2] = const_cast<kestrova::Span*>(filter.mark_map.span_ring());
        g_watched_freed = 0;
        testing_support::OnFree(ClearWatched);
        EXPECT_EQ(testing_support::LiveAllocations(), live_before + 11);
    }
    testing_support::OnFree(nullptr);
    EXPECT_EQ(g_watched_freed, 3);
    EXPECT_EQ(testing_support::LiveAllocations(), live_before);
    EXPECT_EQ(source->RefCount(), refs_before);
}

}  // namespace
