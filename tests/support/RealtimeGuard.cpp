/*
 * Counts the heap allocations and blocking waits a thread makes while a RealtimeGuard lives on it.
 * It replaces the C heap functions, operator new and delete, and the pthread and semaphore wait
 * functions with versions that note the event and then pass the call on. Heap calls go to glibc's
 * internal entry points; waits go to the next definition found through the dynamic linker. All the
 * counting state is thread_local, so a guard sees only its own thread. Built with an address, a
 * guard counts only events whose call stack holds a frame inside that library's loaded segments;
 * built without one, it counts every event on the thread.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

// Calling these glibc entry points directly lets the replacements below reach the real heap
// without calling back into themselves.
extern "C"
{
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
}

namespace
{
    // It is true only between a guard's construction and destruction on this thread, and counts()
    // tests it first. Events on other threads, and events outside a guard, are therefore never
    // counted.
    thread_local bool watching = false;
    thread_local int allocationCount = 0;
    thread_local int lockCount = 0;

    // The loaded segments of the library a guard is limited to; none: the
    // whole thread counts.
    struct Segment { uintptr_t start, end; };
    // At most 16 PT_LOAD segments are kept. Any further segments of the same library are dropped,
    // and frames inside them are not recognised.
    constexpr int maxSegments = 16;
    thread_local Segment segments[maxSegments];
    thread_local int segmentCount = 0;

    // The ranges are half-open: an address equal to a segment's end is outside it.
    bool inLibrary (const void* address) noexcept
    {
        const auto a = reinterpret_cast<uintptr_t> (address);
        for (int i = 0; i < segmentCount; ++i)
            if (a >= segments[i].start && a < segments[i].end)
                return true;
        return false;
    }

    // Whether this event counts: always for a whole-thread guard, otherwise
    // when a frame of the library is on the stack. The stack walk may itself
    // allocate (the unwinder loads on first use), so nothing is watched during it.
    bool counts() noexcept
    {
        if (! watching)
            return false;
        if (segmentCount == 0)
            return true;

        // If the walk allocates, the nested noteAllocation reaches counts() with watching false
        // and returns at once. That avoids recursion and a count for the walk itself.
        watching = false;
        void* frames[128];
        // Only the innermost 128 frames are searched. A library frame deeper than that leaves the
        // event uncounted.
        const int depth = backtrace (frames, 128);
        bool found = false;
        for (int i = 0; i < depth && ! found; ++i)
            found = inLibrary (frames[i]);
        watching = true;
        return found;
    }

    void noteAllocation() noexcept
    {
        if (counts())
            ++allocationCount;
    }

    // The loaded segments of the library (or program) whose code holds the address.
    void findSegmentsOf (const void* addressInLibrary)
    {
        // It is cleared first so that, when no loaded object holds the address, the count stays 0
        // and the constructor can detect it.
        segmentCount = 0;
        // The callback returns 1 to stop at the first object whose loadable segments hold the
        // address, and 0 to move on to the next object.
        dl_iterate_phdr ([] (dl_phdr_info* library, size_t, void* wanted) -> int
        {
            const auto address = reinterpret_cast<uintptr_t> (wanted);
            bool holds = false;
            for (int i = 0; i < library->dlpi_phnum; ++i)
            {
                const auto& header = library->dlpi_phdr[i];
                // dlpi_addr is the load base and p_vaddr is relative to it. With base
                // 0x7f0000000000, p_vaddr 0x1000 and p_memsz 0x2000, the segment spans
                // [0x7f0000001000, 0x7f0000003000).
                const auto start = library->dlpi_addr + header.p_vaddr;
                holds = holds || (header.p_type == PT_LOAD && address >= start && address < start + header.p_memsz);
            }
            if (! holds)
                return 0;

            // Every PT_LOAD segment of the holding object is recorded, not just the one that
            // contains the address, so frames in any of its loaded segments count.
            for (int i = 0; i < library->dlpi_phnum && segmentCount < maxSegments; ++i)
                if (library->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    const auto start = library->dlpi_addr + library->dlpi_phdr[i].p_vaddr;
                    segments[segmentCount++] = { start, start + library->dlpi_phdr[i].p_memsz };
                }
            return 1;
        }, const_cast<void*> (addressInLibrary));
    }

    void noteLock() noexcept
    {
        if (counts())
            ++lockCount;
    }

    // The library functions behind the replaced waits, found once the
    // program starts (before any thread of a test). The condition waits are
    // looked up by the version the headers bind to: the unversioned lookup
    // may give the compatibility version for an older condition layout.
    template <typename Function>
    Function next (const char* name, const char* version = nullptr)
    {
        // The versioned lookup is tried first. If no version is given, or the lookup fails, the
        // unversioned symbol is used instead. RTLD_NEXT skips this object, so the result is the
        // definition these replacements hide.
        void* found = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;
        return reinterpret_cast<Function> (found != nullptr ? found : dlsym (RTLD_NEXT, name));
    }

   #if defined(__x86_64__)
    // On x86_64 the two condition waits are bound to this version. Other targets use the
    // unversioned lookup.
    constexpr const char* conditionVersion = "GLIBC_2.3.2";
   #else
    constexpr const char* conditionVersion = nullptr;
   #endif

    struct RealWaits
    {
        int (*mutexLock) (pthread_mutex_t*);
        int (*mutexTryLock) (pthread_mutex_t*);
        int (*mutexTimedLock) (pthread_mutex_t*, const timespec*);
        int (*mutexClockLock) (pthread_mutex_t*, clockid_t, const timespec*);
        int (*readLock) (pthread_rwlock_t*);
        int (*tryReadLock) (pthread_rwlock_t*);
        int (*timedReadLock) (pthread_rwlock_t*, const timespec*);
        int (*clockReadLock) (pthread_rwlock_t*, clockid_t, const timespec*);
        int (*writeLock) (pthread_rwlock_t*);
        int (*tryWriteLock) (pthread_rwlock_t*);
        int (*timedWriteLock) (pthread_rwlock_t*, const timespec*);
        int (*clockWriteLock) (pthread_rwlock_t*, clockid_t, const timespec*);
        int (*spinLock) (pthread_spinlock_t*);
        int (*spinTryLock) (pthread_spinlock_t*);
        int (*conditionWait) (pthread_cond_t*, pthread_mutex_t*);
        int (*conditionTimedWait) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
        int (*conditionClockWait) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
        int (*semaphoreWait) (sem_t*);
        int (*semaphoreTryWait) (sem_t*);
        int (*semaphoreTimedWait) (sem_t*, const timespec*);
        int (*semaphoreClockWait) (sem_t*, clockid_t, const timespec*);
    };
    // The table is filled by resolveWaitFunctions, and every wait replacement calls through it, so
    // that constructor must have run first.
    RealWaits real {};

    // Runs when the image loads, at priority 101. That places it ahead of constructors with larger
    // priority numbers.
    __attribute__ ((constructor (101))) void resolveWaitFunctions()
    {
        real.mutexLock = next<decltype (real.mutexLock)> ("pthread_mutex_lock");
        real.mutexTryLock = next<decltype (real.mutexTryLock)> ("pthread_mutex_trylock");
        real.mutexTimedLock = next<decltype (real.mutexTimedLock)> ("pthread_mutex_timedlock");
        real.mutexClockLock = next<decltype (real.mutexClockLock)> ("pthread_mutex_clocklock");
        real.readLock = next<decltype (real.readLock)> ("pthread_rwlock_rdlock");
        real.tryReadLock = next<decltype (real.tryReadLock)> ("pthread_rwlock_tryrdlock");
        real.timedReadLock = next<decltype (real.timedReadLock)> ("pthread_rwlock_timedrdlock");
        real.clockReadLock = next<decltype (real.clockReadLock)> ("pthread_rwlock_clockrdlock");
        real.writeLock = next<decltype (real.writeLock)> ("pthread_rwlock_wrlock");
        real.tryWriteLock = next<decltype (real.tryWriteLock)> ("pthread_rwlock_trywrlock");
        real.timedWriteLock = next<decltype (real.timedWriteLock)> ("pthread_rwlock_timedwrlock");
        real.clockWriteLock = next<decltype (real.clockWriteLock)> ("pthread_rwlock_clockwrlock");
        real.spinLock = next<decltype (real.spinLock)> ("pthread_spin_lock");
        real.spinTryLock = next<decltype (real.spinTryLock)> ("pthread_spin_trylock");
        real.conditionWait = next<decltype (real.conditionWait)> ("pthread_cond_wait", conditionVersion);
        real.conditionTimedWait = next<decltype (real.conditionTimedWait)> ("pthread_cond_timedwait", conditionVersion);
        real.conditionClockWait = next<decltype (real.conditionClockWait)> ("pthread_cond_clockwait");
        real.semaphoreWait = next<decltype (real.semaphoreWait)> ("sem_wait");
        real.semaphoreTryWait = next<decltype (real.semaphoreTryWait)> ("sem_trywait");
        real.semaphoreTimedWait = next<decltype (real.semaphoreTimedWait)> ("sem_timedwait");
        real.semaphoreClockWait = next<decltype (real.semaphoreClockWait)> ("sem_clockwait");
    }

    // n & (n - 1) clears the lowest set bit: 64 & 63 is 0, so 64 passes, while 48 & 47 is 32, so
    // 48 fails. Zero is excluded explicitly because 0 & (0 - 1) is also 0.
    bool isPowerOfTwo (size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }
}

// What an audio thread can allocate with: the heap functions, the aligned
// ones included. free is replaced only to pair with them.
extern "C"
{
    // Default visibility exports the symbol, so calls from other libraries can bind here even in a
    // build that hides symbols by default.
    __attribute__ ((visibility ("default"))) void* malloc (size_t size)
    {
        // The note comes before the call, so an allocation that fails still counts.
        noteAllocation();
        return __libc_malloc (size);
    }

    __attribute__ ((visibility ("default"))) void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    __attribute__ ((visibility ("default"))) void* realloc (void* block, size_t size)
    {
        noteAllocation();
        return __libc_realloc (block, size);
    }

    __attribute__ ((visibility ("default"))) void* reallocarray (void* block, size_t count, size_t size)
    {
        noteAllocation();
        size_t bytes = 0;
        // With a 64-bit size_t, count 2^63 and size 2 overflow. The call then returns null with
        // ENOMEM, leaves the old block as it was, and has already been counted.
        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }
        return __libc_realloc (block, bytes);
    }

    __attribute__ ((visibility ("default"))) void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) void* aligned_alloc (size_t alignment, size_t size)
    {
        // The alignment is passed straight to memalign without the checks that posix_memalign
        // makes.
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) int posix_memalign (void** block, size_t alignment, size_t size)
    {
        noteAllocation();
        // Rejected alignments return an error code instead of setting errno, and leave *block
        // unwritten. With 8-byte pointers, 16 passes, while 4 (not a multiple of 8) and 24 (not a
        // power of two) fail.
        if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *block = p;
        return 0;
    }

    __attribute__ ((visibility ("default"))) void* valloc (size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    __attribute__ ((visibility ("default"))) void* pvalloc (size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    // Freeing is never counted; it only has to match the allocators above.
    __attribute__ ((visibility ("default"))) void free (void* block)
    {
        __libc_free (block);
    }
}

// What an audio thread can block on: every way to take a mutex, a read-write
// lock or a spin lock, to wait for a condition or a semaphore. Each is counted
// as a lock, tried or timed ones too (a try that succeeds still makes the
// other side wait). Unlocking, signalling and posting never block.
#define TAVREL_COUNTED_WAIT(returnType, name, realFunction, parameters, arguments) \
    extern "C" __attribute__ ((visibility ("default"))) returnType name parameters \
    {                                                                                \
        noteLock();                                                                  \
        return real.realFunction arguments;                                          \
    }

// Each expansion passes its arguments through unchanged and returns the real result, so a failed
// try such as EBUSY reaches the caller but has still been counted.
TAVREL_COUNTED_WAIT (int, pthread_mutex_lock, mutexLock, (pthread_mutex_t* m), (m))
TAVREL_COUNTED_WAIT (int, pthread_mutex_trylock, mutexTryLock, (pthread_mutex_t* m), (m))
TAVREL_COUNTED_WAIT (int, pthread_mutex_timedlock, mutexTimedLock, (pthread_mutex_t* m, const timespec* t), (m, t))
TAVREL_COUNTED_WAIT (int, pthread_mutex_clocklock, mutexClockLock, (pthread_mutex_t* m, clockid_t c, const timespec* t), (m, c, t))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_rdlock, readLock, (pthread_rwlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_tryrdlock, tryReadLock, (pthread_rwlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_timedrdlock, timedReadLock, (pthread_rwlock_t* l, const timespec* t), (l, t))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_clockrdlock, clockReadLock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_wrlock, writeLock, (pthread_rwlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_trywrlock, tryWriteLock, (pthread_rwlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_timedwrlock, timedWriteLock, (pthread_rwlock_t* l, const timespec* t), (l, t))
TAVREL_COUNTED_WAIT (int, pthread_rwlock_clockwrlock, clockWriteLock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t))
TAVREL_COUNTED_WAIT (int, pthread_spin_lock, spinLock, (pthread_spinlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_spin_trylock, spinTryLock, (pthread_spinlock_t* l), (l))
TAVREL_COUNTED_WAIT (int, pthread_cond_wait, conditionWait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
TAVREL_COUNTED_WAIT (int, pthread_cond_timedwait, conditionTimedWait, (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t), (c, m, t))
TAVREL_COUNTED_WAIT (int, pthread_cond_clockwait, conditionClockWait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))
TAVREL_COUNTED_WAIT (int, sem_wait, semaphoreWait, (sem_t* s), (s))
TAVREL_COUNTED_WAIT (int, sem_trywait, semaphoreTryWait, (sem_t* s), (s))
TAVREL_COUNTED_WAIT (int, sem_timedwait, semaphoreTimedWait, (sem_t* s, const timespec* t), (s, t))
TAVREL_COUNTED_WAIT (int, sem_clockwait, semaphoreClockWait, (sem_t* s, clockid_t c, const timespec* t), (s, c, t))

#undef TAVREL_COUNTED_WAIT

// operator new and delete of libstdc++ end in malloc and free, which are
// counted above; replacing them as well keeps the count independent of that.
void* operator new (size_t size)
{
    // A size of 0 is raised to 1 so that new still returns a non-null pointer. A null result
    // throws std::bad_alloc, while the nothrow forms below return null.
    noteAllocation();
    if (void* p = __libc_malloc (size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The array forms delegate to the single-object forms, so each allocation is noted once.
void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size ? size : 1);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign ((size_t) alignment, size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_memalign ((size_t) alignment, size ? size : 1);
}
void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new (size, alignment, tag);
}
// Every delete form frees with __libc_free, ignoring the size and alignment arguments. That works
// because every new here ends in __libc_malloc or __libc_memalign.
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }

namespace tavrel::test
{

// With no segments, counts() is true whenever watching is set. Watching is turned on last, after
// the counters are cleared. Guards on one thread share this state: a second guard resets the
// counts, and either guard's destruction stops watching for both.
RealtimeGuard::RealtimeGuard()
{
    segmentCount = 0;
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

RealtimeGuard::RealtimeGuard (const void* addressInLibrary)
{
    findSegmentsOf (addressInLibrary);
    // An address that lies in no loaded segment would leave the guard counting every event on the
    // thread, so construction stops the process instead.
    if (segmentCount == 0)
        std::abort(); // not a loaded library: nothing could ever count
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

RealtimeGuard::~RealtimeGuard()
{
    // The counters keep their values; only watching and the library limit are cleared.
    watching = false;
    segmentCount = 0;
}

int RealtimeGuard::allocations() const { return allocationCount; }
int RealtimeGuard::locks() const { return lockCount; }

} // namespace tavrel::test
