// Construction under allocation failure, with a counting global allocator.
#include <gtest/gtest.h>

#include <cstddef>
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

void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t)) {
    if (g_fail_countdown > 0 && --g_fail_countdown == 0) throw std::bad_alloc();
    const size_t rounded = (size == 0 ? 1 : size + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded);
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
void* operator new(size_t size, std::align_val_t alignment) {
    return Allocate(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return Allocate(size, size_t(alignment));
}
void operator delete(void* p, std::align_val_t) noexcept {
    Deallocate(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Deallocate(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    Deallocate(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    Deallocate(p);
}

namespace {

// The filter object, then its five work buffers: the mark map, the grow map,
// the comb rows, the region bits and the span ring.
TEST(Allocation, FailureIsAHostErrorAndLeaksNothing) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const AVSValue args(element, 5);
    const int refs_before = source->RefCount();

    for (long failing = 1; failing <= 6; ++failing) {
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

TEST(Allocation, DestructionFreesTheWorkBuffers) {
    host::ScriptEnvironment env;
    const PClip source = testing_support::MakeClip({testing_support::MakeImage(64, 16)});
    const AVSValue element[] = {source, AVSValue(), AVSValue(), AVSValue(), AVSValue()};
    const int refs_before = source->RefCount();

    const long live_before = g_live;
    {
        AVSValue result = kestrova::CreateKestrova(AVSValue(element, 5), nullptr, &env);
        const auto& filter = static_cast<const kestrova::KestrovaFilter&>(*result.AsClip());
        // The maps begin with their slack, kMapAlignment bytes before row 0.
        g_watched[0] = const_cast<uint8_t*>(filter.mark_map.marks(0) - kestrova::kMapAlignment);
        g_watched[1] = const_cast<uint8_t*>(filter.mark_map.grow(0) - kestrova::kMapAlignment);
        g_watched[2] = const_cast<kestrova::Span*>(filter.mark_map.span_ring());
        g_watched_freed = 0;
        EXPECT_EQ(g_live, live_before + 6);
    }
    EXPECT_EQ(g_watched_freed, 3);
    EXPECT_EQ(g_live, live_before);
    EXPECT_EQ(source->RefCount(), refs_before);
}

}  // namespace
