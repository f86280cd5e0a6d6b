#pragma once

namespace tavrel::test
{

// Counts the heap allocations and the waits the current thread makes while an
// instance is alive: allocations are malloc, calloc, realloc, the aligned
// allocations (posix_memalign, aligned_alloc, memalign, valloc) and operator
// new; locks are every way to take a mutex, a read-write lock or a spin lock,
// and waits for a condition or a semaphore. The test program replaces those
// functions to see them, so the count also covers code inside JUCE and inside
// a plug-in library loaded into the test (one that finds them in the program:
// its test programs export them).
//
// A guard given an address inside a loaded library counts only what happens
// while that library's code is on the thread's stack: the plug-in's share of
// a block that an independent host drives, apart from the host's own work
// around it (its parameter queues, its event lists). Such a guard walks the
// stack at every allocation and lock, so it belongs in tests, not benchmarks.
class RealtimeGuard
{
public:
    RealtimeGuard();
    explicit RealtimeGuard (const void* addressInLibrary);
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    int allocations() const;
    int locks() const;
};

} // namespace tavrel::test
