/*
 * Each entry of calls pairs a name and the allocation and lock counts the guard must record with a
 * function that makes its call once against the process-wide Waitables, which waitables() builds
 * on first use. Every lock or wait that succeeds is released before the function returns, so one
 * call never leaves another blocked. callFor maps a parameter value back to an entry. A
 * ConditionSignaller must be alive while the plain condition wait runs, or nothing wakes it.
 */
#pragma once

// What an audio thread must not do, one call at a time, for the probe
// library that makes them in its block (ProbeEntry.cpp, built as
// FrameProbeForbidden) and the test that expects the real-time guard to see
// each one. Nothing here blocks: every lock is free, every deadline has
// passed or lies ahead of a free lock, and the plain condition wait has a
// thread that signals it.
#include <pthread.h>
#include <semaphore.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <thread>

namespace tavrel::test::forbidden
{

// Keeps an allocation from being left out by the compiler.
inline void* volatile sink = nullptr;

// Storing into the volatile sink before freeing makes the compiler treat the pointer as observed,
// so the allocation cannot be dropped; a null from a failed allocation is freed harmlessly.
inline void keep (void* block)
{
    sink = block;
    std::free (sink);
}

struct Waitables
{
    Waitables()
    {
        // The count starts at a million, so every wait finds it positive and returns at once; each
        // successful wait posts back, keeping the count unchanged. The 0 shares it between this
        // process's threads only.
        sem_init (&semaphore, 0, 1000000);
        pthread_spin_init (&spin, PTHREAD_PROCESS_PRIVATE);
    }

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t readWrite = PTHREAD_RWLOCK_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    // Spin locks have no static initialiser, so this one is set up in the constructor.
    pthread_spinlock_t spin {};
    sem_t semaphore {};
};

// A function-local static: built once on the first call, with thread-safe initialisation, and
// shared by every call and the signaller.
inline Waitables& waitables()
{
    static Waitables shared;
    return shared;
}

// An absolute deadline on `clock`; a negative `seconds` gives one already passed, which makes a
// timed condition wait return at once.
inline timespec secondsFromNow (clockid_t clock, int seconds)
{
    timespec t {};
    clock_gettime (clock, &t);
    t.tv_sec += seconds;
    return t;
}

// Signals the condition every millisecond while it lives, so that a plain
// condition wait returns.
class ConditionSignaller
{
public:
    // The thread starts in the initialiser list. This is sound only because `stop` is declared
    // before `thread` and so is initialised first; swapping the two declarations would let run()
    // read `stop` before it is initialised.
    ConditionSignaller() : thread ([this] { run(); }) {}

    ~ConditionSignaller()
    {
        // The loop checks `stop` once per millisecond sleep, so join returns within about a
        // millisecond.
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        auto& w = waitables();
        while (! stop)
        {
            // A signal sent while nobody waits is lost, so it is repeated every millisecond until
            // a waiter inside pthread_cond_wait receives one.
            pthread_mutex_lock (&w.mutex);
            pthread_cond_signal (&w.condition);
            pthread_mutex_unlock (&w.mutex);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<bool> stop { false };
    std::thread thread;
};

struct Call
{
    const char* name;
    // Counts are what the guard must record, not what the call may do internally.
    int allocations; // what the guard must count for it
    int locks;
    // Every lambda in the table captures nothing, so each converts to this plain function pointer.
    void (*make)();
};

// A condition wait holds its mutex: two locks.
inline const Call calls[] = {
    { "nothing", 0, 0, [] {} },
    { "malloc", 1, 0, [] { keep (std::malloc (64)); } },
    { "calloc", 1, 0, [] { keep (std::calloc (8, 8)); } },
    { "realloc", 1, 0, [] { keep (std::realloc (nullptr, 64)); } },
    { "posix_memalign", 1, 0, []
      {
          void* block = nullptr;
          // The block is kept, and so freed, only when the call reports success.
          if (posix_memalign (&block, 64, 128) == 0)
              keep (block);
      } },
    { "aligned_alloc", 1, 0, [] { keep (aligned_alloc (64, 128)); } },
    { "memalign", 1, 0, [] { keep (memalign (64, 128)); } },
    { "valloc", 1, 0, [] { keep (valloc (128)); } },
    { "operator_new", 1, 0, []
      {
          // The volatile pointer keeps the new/delete pair from being removed as unused.
          int* volatile block = new int (1);
          delete block;
      } },
    { "pthread_mutex_lock", 0, 1, []
      {
          pthread_mutex_lock (&waitables().mutex);
          pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_mutex_trylock", 0, 1, []
      {
          // Unlocks only when the try succeeded; a busy lock belongs to another thread and must
          // not be unlocked here.
          if (pthread_mutex_trylock (&waitables().mutex) == 0)
              pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_mutex_timedlock", 0, 1, []
      {
          // A deadline one second ahead: the lock is free, so the call returns at once and never
          // reaches it.
          const auto deadline = secondsFromNow (CLOCK_REALTIME, 1);
          if (pthread_mutex_timedlock (&waitables().mutex, &deadline) == 0)
              pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_mutex_clocklock", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_MONOTONIC, 1);
          if (pthread_mutex_clocklock (&waitables().mutex, CLOCK_MONOTONIC, &deadline) == 0)
              pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_rwlock_rdlock", 0, 1, []
      {
          pthread_rwlock_rdlock (&waitables().readWrite);
          pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_tryrdlock", 0, 1, []
      {
          if (pthread_rwlock_tryrdlock (&waitables().readWrite) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_timedrdlock", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_REALTIME, 1);
          if (pthread_rwlock_timedrdlock (&waitables().readWrite, &deadline) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_clockrdlock", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_MONOTONIC, 1);
          if (pthread_rwlock_clockrdlock (&waitables().readWrite, CLOCK_MONOTONIC, &deadline) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_wrlock", 0, 1, []
      {
          pthread_rwlock_wrlock (&waitables().readWrite);
          pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_trywrlock", 0, 1, []
      {
          if (pthread_rwlock_trywrlock (&waitables().readWrite) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_timedwrlock", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_REALTIME, 1);
          if (pthread_rwlock_timedwrlock (&waitables().readWrite, &deadline) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_rwlock_clockwrlock", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_MONOTONIC, 1);
          if (pthread_rwlock_clockwrlock (&waitables().readWrite, CLOCK_MONOTONIC, &deadline) == 0)
              pthread_rwlock_unlock (&waitables().readWrite);
      } },
    { "pthread_spin_lock", 0, 1, []
      {
          pthread_spin_lock (&waitables().spin);
          pthread_spin_unlock (&waitables().spin);
      } },
    { "pthread_spin_trylock", 0, 1, []
      {
          if (pthread_spin_trylock (&waitables().spin) == 0)
              pthread_spin_unlock (&waitables().spin);
      } },
    { "pthread_cond_wait", 0, 2, []
      {
          pthread_mutex_lock (&waitables().mutex);
          // The wait releases the mutex while blocked and takes it again before returning, which
          // is why this entry counts two locks; it returns on the signaller's next signal.
          pthread_cond_wait (&waitables().condition, &waitables().mutex);
          pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_cond_timedwait", 0, 2, []
      {
          // A deadline a second in the past: the timed wait gives up at once, but still takes the
          // mutex back first.
          const auto passed = secondsFromNow (CLOCK_REALTIME, -1);
          pthread_mutex_lock (&waitables().mutex);
          pthread_cond_timedwait (&waitables().condition, &waitables().mutex, &passed);
          pthread_mutex_unlock (&waitables().mutex);
      } },
    { "pthread_cond_clockwait", 0, 2, []
      {
          const auto passed = secondsFromNow (CLOCK_MONOTONIC, -1);
          pthread_mutex_lock (&waitables().mutex);
          pthread_cond_clockwait (&waitables().condition, &waitables().mutex, CLOCK_MONOTONIC, &passed);
          pthread_mutex_unlock (&waitables().mutex);
      } },
    { "sem_wait", 0, 1, []
      {
          sem_wait (&waitables().semaphore);
          sem_post (&waitables().semaphore);
      } },
    { "sem_trywait", 0, 1, []
      {
          if (sem_trywait (&waitables().semaphore) == 0)
              sem_post (&waitables().semaphore);
      } },
    { "sem_timedwait", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_REALTIME, 1);
          if (sem_timedwait (&waitables().semaphore, &deadline) == 0)
              sem_post (&waitables().semaphore);
      } },
    { "sem_clockwait", 0, 1, []
      {
          const auto deadline = secondsFromNow (CLOCK_MONOTONIC, 1);
          if (sem_clockwait (&waitables().semaphore, CLOCK_MONOTONIC, &deadline) == 0)
              sem_post (&waitables().semaphore);
      } },
};

constexpr int callCount = (int) std::size (calls);

// The call is chosen through the probe's parameter 2, the way any host
// reaches a plug-in: call n is the value n / 64, exact in single precision.
constexpr float parameterScale = 64.0f;
// Keeps every index below the scale, so every parameter value stays under 1.
static_assert (callCount < (int) parameterScale);

// The denominator is a power of two, so the value is exact: call 5 gives 0.078125.
inline float parameterValueOf (int call) { return (float) call / parameterScale; }

inline const Call* callFor (float parameterValue)
{
    // lround undoes the scale: 0.078125 × 64 gives 5. n > 0 leaves out entry 0, "nothing", and
    // with 30 entries a value of 0.5 gives 32, which is out of range; both cases yield nullptr.
    const int n = (int) std::lround (parameterValue * parameterScale);
    return n > 0 && n < callCount ? &calls[n] : nullptr;
}

} // namespace tavrel::test::forbidden
