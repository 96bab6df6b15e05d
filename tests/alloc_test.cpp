// Construction under allocation failure, with a counting global allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>

#include "host/host_error.h"
#include "host/script_environment.h"
#include "plugin/kestrova_filter.h"
#include "tests/support/frames.h"

namespace {

long g_live = 0;            // allocations not yet freed
long g_fail_countdown = 0;  // fail the allocation that brings this to 0; 0: never
void* g_watched[3] = {};    // freed pointers among these are cleared
int g_watched_freed = 0;

void* Allocate(size_t size) {
    if (g_fail_countdown > 0 && --g_fail_countdown == 0) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    ++g_live;
    return p;
}

void Deallocate(void* p) {
    if (!p) return;
    --g_live;
    for (void*& watched : g_watched)
        if (watched == p) {
            watched = nullptr;
            ++g_watched_freed;
        }
    std::free(p);
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Deallocate(p);
}
void operator delete[](void* p) noexcept {
    Deallocate(p);
}
void operator delete(void* p, size_t) noexcept {
    Deallocate(p);
}
void operator delete[](void* p, size_t) noexcept {
    Deallocate(p);
}

namespace {

// The filter object, then mark_map, score_map and span_ring.
TEST(Allocation, FailureIsAHostErrorAndLeaksNothing) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const AVSValue args(element, 5);
    const int refs_before = source->RefCount();

    for (long failing = 1; failing <= 4; ++failing) {
        std::string message;
        message.reserve(256);
        const long live_before = g_live;
        g_fail_countdown = failing;
        try {
            kestrova::CreateKestrova(args, nullptr, &env);
        } catch (const host::HostError& error) {
            message = error.what();
        }
        g_fail_countdown = 0;
        EXPECT_EQ(g_live, live_before) << "allocation " << failing;
        EXPECT_EQ(message, "Kestrova: not enough memory for the work buffers of a 64 x 16 clip");
        EXPECT_EQ(source->RefCount(), refs_before);
    }
}

TEST(Allocation, DestructionFreesTheThreeBuffers) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const int refs_before = source->RefCount();

    const long live_before = g_live;
    {
        AVSValue result = kestrova::CreateKestrova(AVSValue(element, 5), nullptr, &env);
        const auto& filter = static_cast<const kestrova::KestrovaFilter&>(*result.AsClip());
        g_watched[0] = filter.mark_map.get();
        g_watched[1] = filter.score_map.get();
        g_watched[2] = filter.span_ring.get();
        g_watched_freed = 0;
        EXPECT_EQ(g_live, live_before + 4);
    }
    EXPECT_EQ(g_watched_freed, 3);
    EXPECT_EQ(g_live, live_before);
    EXPECT_EQ(source->RefCount(), refs_before);
}

}  // namespace
