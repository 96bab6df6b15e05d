// A global allocator for the tests of allocation failure: linked into an
// executable, it replaces operator new and delete (plain and aligned), counts
// what is live and fails one chosen allocation.
#pragma once

namespace testing_support {

// Fails the countdown-th allocation from now with std::bad_alloc; 0: none.
void FailAllocation(long countdown);
// Whether an allocation failed since the last FailAllocation.
bool AllocationFailed();
// Allocations not yet freed.
long LiveAllocations();
// Called with every pointer that is freed (null: nothing is called).
void OnFree(void (*freed)(void* pointer));

}  // namespace testing_support
