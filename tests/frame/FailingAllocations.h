#pragma once

#include <cstddef>

namespace tavrel::test
{

// The host program replaces operator new (FailingAllocations.cpp) so that it
// can make one allocation of a page or more on the calling thread fail with
// std::bad_alloc, as it fails in a host out of memory. The plug-in's own operator new calls
// reach the replacement, since the program exports it. Other threads are
// never failed.
namespace FailingAllocations
{
    // From now on, the allocation after `successes` more fails (0: the next).
    void failAfter (long successes);
    void neverFail();
    // Whether the armed failure has happened.
    bool failed();
    // The calling thread's allocations of a page or more so far.
    long madeOnThisThread();
}

} // namespace tavrel::test
