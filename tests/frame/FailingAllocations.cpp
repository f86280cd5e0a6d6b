#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local long remainingBeforeFailure = -1; // -1: never fail
    thread_local bool failureHappened = false;
    thread_local long allocationsMade = 0;

    // Only allocations of a page or more are failed: the allocator serves
    // smaller ones from pages it already holds, so in a process out of
    // memory or address space the large ones fail first. (Some of the
    // framework's noexcept functions make a small allocation, the change
    // broadcaster's constructor and the first timer's start among them, and
    // end the process when it fails: no plug-in built on it survives that.)
    constexpr size_t smallestFailed = 4096;

    void* allocate (size_t size)
    {
        if (size < smallestFailed)
            return std::malloc (size != 0 ? size : 1);

        ++allocationsMade;
        if (remainingBeforeFailure == 0)
        {
            remainingBeforeFailure = -1;
            failureHappened = true;
            return nullptr;
        }
        if (remainingBeforeFailure > 0)
            --remainingBeforeFailure;
        return std::malloc (size != 0 ? size : 1);
    }
}

namespace tavrel::test::FailingAllocations
{
    void failAfter (long successes)
    {
        remainingBeforeFailure = successes;
        failureHappened = false;
    }

    void neverFail() { remainingBeforeFailure = -1; }
    bool failed() { return failureHappened; }
    long madeOnThisThread() { return allocationsMade; }
}

void* operator new (size_t size)
{
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
