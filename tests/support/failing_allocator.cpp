/*
 * Replaces the global operators new and delete with one pair of functions over aligned_alloc and
 * free. File-wide state links them to the test: a count of live blocks, a countdown that picks the
 * allocation to fail, a flag that it did, and a hook called on frees. The array and aligned forms
 * go the same way, so one countdown covers them all.
 */
#include "tests/support/failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testing_support {

namespace {

long g_live = 0;
long g_fail_countdown = 0;
bool g_failed = false;
void (*g_on_free)(void*) = nullptr;

void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t)) {
    // The count moves only while positive: 3 lets two allocations through, fails the third and
    // then rests at 0.
    if (g_fail_countdown > 0 && --g_fail_countdown == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    // Rounds up to a multiple of the alignment: at 16, a size of 20 becomes 32 and 0 becomes 16.
    const size_t rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (!p) throw std::bad_alloc();
    ++g_live;
    return p;
}

void Deallocate(void* p) {
    if (!p) return;
    --g_live;
    // Before the free, while the block can still be read.
    if (g_on_free) g_on_free(p);
    std::free(p);
}

}  // namespace

void FailAllocation(long countdown) {
    g_fail_countdown = countdown;
    g_failed = false;
}

bool AllocationFailed() {
    return g_failed;
}

long LiveAllocations() {
    return g_live;
}

void OnFree(void (*freed)(void* pointer)) {
    g_on_free = freed;
}

}  // namespace testing_support

using testing_support::Allocate;
using testing_support::Deallocate;

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return Allocate(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return Allocate(size, size_t(alignment));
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
