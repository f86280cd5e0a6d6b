// A small host, run as a child process by HostLifecycleTest: it drives one
// plug-in library through one host lifecycle and ends the process the way
// that lifecycle's host does. Its exit status is the verdict: 0 when the
// process ended normally and left behind only what the lifecycle leaves open
// on purpose, another number (and a line on stderr) otherwise; a crash at
// exit shows as the signal that ended it.
//
//   lifecycle_host <lifecycle> <library> [<second library path>]
//
// Plain C++, Xlib and dlopen: the framework the plug-in carries is nowhere in
// this process but inside the plug-in.
#include "AddressSpace.h"
#include "FailingAllocations.h"
#include "TestHost.h"
#include "ThreadCount.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <sys/syscall.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;
using namespace tavrel::vst;

namespace
{

enum Verdict
{
    ok = 0,
    cannotStart = 2,
    threadLeftBehind = 3,
    libraryLeftLoaded = 4,
    libraryUnloadedUnderAnInstance = 5,
    wrongReply = 6,
    noCleanRefusal = 7,
    messageThreadNotParked = 8
};

bool isLoaded (const std::string& path)
{
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}

[[noreturn]] void fail (Verdict verdict, const std::string& what)
{
    std::fprintf (stderr, "lifecycle_host: %s\n", what.c_str());
    std::fflush (stderr);
    std::_Exit (verdict);
}

// What the plug-in's threads need a moment for: their start, a timer round.
void settle (int milliseconds = 50)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

void* openLibrary (const std::string& path)
{
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        fail (cannotStart, "cannot load " + path + ": " + dlerror());
    return handle;
}

AEffect* makeEffect (void* library)
{
    const auto entry = reinterpret_cast<PluginLibrary::Entry> (dlsym (library, "main"));
    AEffect* effect = entry != nullptr ? entry (TestHost::callback) : nullptr;
    if (effect == nullptr)
        fail (cannotStart, "the entry point made no effect");
    return effect;
}

intptr_t dispatch (AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
}

// What a host does with an instance before it quits: open it, start it,
// play a few blocks.
void startAndPlay (AEffect* effect)
{
    dispatch (effect, effOpen);
    dispatch (effect, effSetSampleRate, 0, 0, nullptr);
    dispatch (effect, effMainsChanged, 0, 1);

    StereoBlock in (512, 0.25f), out (512);
    for (int block = 0; block < 4; ++block)
        effect->processReplacing (effect, in.channels(), out.channels(), 512);
}

// Starts an instance in a wet mode (index 1 is "Backwards" in the slicer and
// "Loop" in the looper) and plays it, so that its rings are written.
void startWet (AEffect* effect)
{
    effect->setParameter (effect, 1, 1.0f);
    startAndPlay (effect);
}

bool playsFiniteAudio (AEffect* effect)
{
    StereoBlock in (512, 0.25f), out (512, std::nanf (""));
    effect->processReplacing (effect, in.channels(), out.channels(), 512);
    for (float* channel : { out.left.data(), out.right.data() })
        for (size_t i = 0; i < 512; ++i)
            if (! std::isfinite (channel[i]))
                return false;
    return true;
}

void closeEffect (AEffect* effect)
{
    if (dispatch (effect, effClose) != 1)
        fail (wrongReply, "effClose did not reply 1");
}

// After everything was closed and unloaded: no thread and no library of the
// plug-in is left.
void expectNothingLeft (int threadsBefore, const std::string& path)
{
    if (isLoaded (path))
        fail (libraryLeftLoaded, path + " is still loaded");

    // A thread of the plug-in ends just after it signals that it stopped.
    if (! waitUntil ([threadsBefore] { return threadCount() <= threadsBefore; }, 1000))
        fail (threadLeftBehind, std::to_string (threadCount() - threadsBefore) + " thread(s) left behind");
}

// An X top-level window for the editor, on the display of $DISPLAY.
Window makeHostWindow (Display* display)
{
    const Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 400, 700, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
    return window;
}

//==============================================================================
// The plug-in's message thread at the end of a process that quits with an
// instance open. The plug-in's exit handler parks it after its current
// message: from then on it waits for good, blocked in a futex, and delivers
// nothing into the framework's statics, which are destroyed after that
// handler. A thread that still runs its loop sleeps in poll between
// messages (or dies delivering one). This host's own exit handler,
// registered before the library is loaded, runs after all of the plug-in's
// and looks at the thread by its name.
const char* const messageThreadName = "Tavrel Messages";
bool messageThreadMustBeParked = false; // set by the lifecycles that quit with one running

std::vector<std::string> threadsNamed (const std::string& name)
{
    std::vector<std::string> ids;
    tavrel::test::forEachThread ([&] (const std::string& id, const std::string& threadName)
    {
        if (threadName == name)
            ids.push_back (id);
    });
    return ids;
}

// The system call a thread is blocked in, or -1 while it runs.
long systemCallOf (const std::string& threadId)
{
    std::ifstream file ("/proc/self/task/" + threadId + "/syscall");
    std::string first;
    file >> first;
    return ! first.empty() && std::isdigit ((unsigned char) first[0]) ? std::stol (first) : -1;
}

// Parked: in a futex wait within a second, and still there 50 ms on.
bool staysInAFutexWait (const std::string& threadId)
{
    const auto inFutex = [&threadId] { return systemCallOf (threadId) == SYS_futex; };
    if (! waitUntil (inFutex, 1000))
        return false;
    for (int look = 0; look < 5; ++look)
    {
        settle (10);
        if (! inFutex())
            return false;
    }
    return true;
}

void expectMessageThreadParked()
{
    const auto threads = threadsNamed (messageThreadName);
    if (threads.empty() && messageThreadMustBeParked)
        fail (messageThreadNotParked, std::string ("no thread named \"") + messageThreadName + "\" at exit");

    for (const auto& id : threads)
        if (! staysInAFutexWait (id))
            fail (messageThreadNotParked, "the plug-in's message thread still runs at exit (system call "
                                              + std::to_string (systemCallOf (id)) + ")");
}

//==============================================================================
// The lifecycles. Each ends the process itself; returning means success.

// The host quits (exit) with the instance open and running, at once.
void quitWithInstanceOpen (const std::string& path)
{
    AEffect* effect = makeEffect (openLibrary (path));
    startAndPlay (effect);
    messageThreadMustBeParked = true;
    std::exit (ok);
}

// The host quits while a chunk it asked for is still held, a parameter
// write from another thread waits for its change broadcast, and the
// adapter's timer has run.
void quitWithChunkAndBroadcastPending (const std::string& path)
{
    AEffect* effect = makeEffect (openLibrary (path));
    startAndPlay (effect);
    settle (300);

    void* chunk = nullptr;
    if (dispatch (effect, effGetChunk, 0, 0, &chunk) <= 0 || chunk == nullptr)
        fail (wrongReply, "effGetChunk gave no chunk");

    std::thread automation ([effect] { effect->setParameter (effect, 1, 1.0f); });
    automation.join();
    messageThreadMustBeParked = true;
    std::exit (ok);
}

// The host quits with the editor open in its window, after a few idle calls.
void quitWithEditorOpen (const std::string& path)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        fail (cannotStart, "no X display (run under xvfb-run)");

    AEffect* effect = makeEffect (openLibrary (path));
    startAndPlay (effect);

    const Window window = makeHostWindow (display);
    if (dispatch (effect, effEditOpen, 0, 0, reinterpret_cast<void*> (window)) != 1)
        fail (wrongReply, "effEditOpen did not open the editor");
    for (int idle = 0; idle < 5; ++idle)
    {
        dispatch (effect, effEditIdle);
        settle (10);
    }

    void* chunk = nullptr;
    dispatch (effect, effGetChunk, 0, 0, &chunk);
    std::exit (ok);
}

// The host unloads the library while an instance is still open, and goes on:
// the instance keeps its library (and plays) until the process ends.
void unloadWithInstanceOpen (const std::string& path)
{
    void* library = openLibrary (path);
    AEffect* effect = makeEffect (library);
    startAndPlay (effect);
    dlclose (library);

    settle (300); // the plug-in's threads keep running meanwhile
    if (! isLoaded (path))
        fail (libraryUnloadedUnderAnInstance, "the library was unloaded under an open instance");
    StereoBlock in (512, 0.25f), out (512);
    effect->processReplacing (effect, in.channels(), out.channels(), 512);
    messageThreadMustBeParked = true;
}

// effClose on an instance that was never opened.
void closeWithoutOpen (const std::string& path)
{
    const int threadsBefore = threadCount();
    void* library = openLibrary (path);
    closeEffect (makeEffect (library));
    dlclose (library);
    expectNothingLeft (threadsBefore, path);
}

// Made and played on one thread, which then ends; closed on another.
void closeOnAnotherThread (const std::string& path)
{
    const int threadsBefore = threadCount();
    void* library = openLibrary (path);

    AEffect* effect = nullptr;
    std::thread maker ([&] { effect = makeEffect (library); startAndPlay (effect); });
    maker.join();
    settle();

    std::thread closer ([&] { closeEffect (effect); });
    closer.join();
    dlclose (library);
    expectNothingLeft (threadsBefore, path);
}

// Two scanner threads make, query and close instances at once.
void scanInParallel (const std::string& path)
{
    const int threadsBefore = threadCount();
    void* library = openLibrary (path);

    const auto scan = [library]
    {
        for (int round = 0; round < 20; ++round)
        {
            AEffect* effect = makeEffect (library);
            dispatch (effect, effOpen);
            char name[65] = {};
            dispatch (effect, effGetEffectName, 0, 0, name);
            dispatch (effect, effGetParamName, 0, 0, name);
            void* chunk = nullptr;
            dispatch (effect, effGetChunk, 0, 0, &chunk);
            closeEffect (effect);
        }
    };
    std::thread first (scan), second (scan);
    first.join();
    second.join();

    dlclose (library);
    expectNothingLeft (threadsBefore, path);
}

// The same plug-in under two paths: two copies of the library, each with an
// instance, side by side. One is closed and unloaded, the host quits with
// the other open.
void loadTwiceUnderTwoPaths (const std::string& path, const std::string& secondPath)
{
    void* firstLibrary = openLibrary (path);
    void* secondLibrary = openLibrary (secondPath);
    if (firstLibrary == secondLibrary)
        fail (cannotStart, "the second path gave the same library");

    AEffect* first = makeEffect (firstLibrary);
    AEffect* second = makeEffect (secondLibrary);
    startAndPlay (first);
    startAndPlay (second);
    settle();

    const float secondsValue = second->getParameter (second, 1);
    first->setParameter (first, 1, secondsValue > 0.5f ? 0.0f : 1.0f);
    if (second->getParameter (second, 1) != secondsValue)
        fail (wrongReply, "the two copies share their parameters");

    closeEffect (second);
    dlclose (secondLibrary);
    if (isLoaded (secondPath))
        fail (libraryLeftLoaded, secondPath + " is still loaded");

    dispatch (first, effEditIdle);
    messageThreadMustBeParked = true;
    std::exit (ok);
}

// A host with a small address space (a 32-bit one, say) keeps opening
// instances, each started in a wet mode and played, until the plug-in cannot
// make one: the entry point must refuse cleanly (no effect, nothing thrown
// through it), the instances already open must keep playing, and closing
// half of them must make room for new ones.
void runOutOfAddressSpace (const std::string& path)
{
    void* library = openLibrary (path);
    const auto entry = reinterpret_cast<PluginLibrary::Entry> (dlsym (library, "main"));

    // One instance first, so that the framework's start-up is not what fails.
    std::vector<AEffect*> held { makeEffect (library) };
    startWet (held.front());

    if (! limitAddressSpace (size_t (320) << 20))
        fail (cannotStart, "cannot limit the address space");

    OpenedCounts opened;
    const auto problem = openUntilRefused<AEffect*> (
        [entry]
        {
            AEffect* effect = entry (TestHost::callback);
            if (effect != nullptr)
                startWet (effect);
            return effect;
        },
        [] (AEffect* effect) { return playsFiniteAudio (effect); },
        [] (AEffect* effect) { closeEffect (effect); },
        held, opened);
    if (! problem.empty())
        fail (noCleanRefusal, problem);
    std::fprintf (stderr, "lifecycle_host: the entry point refused with %zu instances open; %zu opened after closing half\n",
                  opened.atRefusal, opened.afterClosingHalf);

    for (AEffect* effect : held)
        closeEffect (effect);
}

// Every allocation the plug-in makes on the host's thread while `call` runs
// fails in turn, one per run of `call`, until a run makes them all. What the
// host must see each time: no exception, no crash, and `check`'s verdict
// (told whether the run's allocation failed). Returns the failed runs.
template <typename Call, typename Check>
long failEachAllocationOf (Call&& call, Check&& check)
{
    long failures = 0;
    for (long successes = 0;; ++successes)
    {
        FailingAllocations::failAfter (successes);
        call();
        const bool failed = FailingAllocations::failed();
        FailingAllocations::neverFail();
        check (failed);
        if (! failed)
            return failures;
        ++failures;
    }
}

std::vector<float> parametersOf (AEffect* effect)
{
    std::vector<float> values ((size_t) effect->numParams);
    for (int i = 0; i < effect->numParams; ++i)
        values[(size_t) i] = effect->getParameter (effect, i);
    return values;
}

std::vector<char> chunkOf (AEffect* effect)
{
    void* data = nullptr;
    const auto size = dispatch (effect, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        fail (wrongReply, "effGetChunk gave no chunk");
    return std::vector<char> (static_cast<char*> (data), static_cast<char*> (data) + size);
}

void restore (AEffect* effect, std::vector<char>& chunk)
{
    dispatch (effect, effSetChunk, 0, (intptr_t) chunk.size(), chunk.data());
}

// A host out of memory, where any allocation may be the one that fails: each
// allocation of making an instance fails in turn, first with no instance
// open (the framework starts up in the attempt), then beside an open one;
// then each allocation of a chunk restore. An instance is refused cleanly or
// made whole (it plays and closes); a restore is done whole or not at all.
void failEveryAllocation (const std::string& path)
{
    void* library = openLibrary (path);
    const auto entry = reinterpret_cast<PluginLibrary::Entry> (dlsym (library, "main"));

    const auto makeAndClose = [entry]
    {
        AEffect* effect = entry (TestHost::callback);
        FailingAllocations::neverFail();
        if (effect != nullptr)
        {
            startWet (effect);
            if (! playsFiniteAudio (effect))
                fail (noCleanRefusal, "an instance made while an allocation failed does not play");
            closeEffect (effect);
        }
    };
    const auto anyOutcome = [] (bool) {};
    const long coldFailures = failEachAllocationOf (makeAndClose, anyOutcome);

    AEffect* keeper = makeEffect (library);
    startWet (keeper);
    const long warmFailures = failEachAllocationOf (makeAndClose, anyOutcome);

    // The restore: the keeper's settings moved away from the defaults, into
    // an instance at its defaults.
    keeper->setParameter (keeper, 2, 1.0f);
    keeper->setParameter (keeper, keeper->numParams - 1, 0.9f);
    std::vector<char> moved = chunkOf (keeper);
    AEffect* target = makeEffect (library);
    std::vector<char> defaults = chunkOf (target);
    const auto before = parametersOf (target);
    restore (target, moved);
    const auto after = parametersOf (target);
    if (after == before)
        fail (wrongReply, "the restored chunk moved no parameter");

    restore (target, defaults);
    const long failedRestores = failEachAllocationOf (
        [&] { restore (target, moved); },
        [&] (bool failed)
        {
            const auto now = parametersOf (target);
            if (now != before && now != after)
                fail (noCleanRefusal, std::string (failed ? "a restore with a failed allocation" : "a restore")
                                          + " left the settings half restored");
            restore (target, defaults);
        });

    std::fprintf (stderr, "lifecycle_host: %ld allocations failed in turn while making an instance from cold, %ld "
                          "beside an open one, %ld while restoring a chunk\n",
                  coldFailures, warmFailures, failedRestores);
    closeEffect (target);
    closeEffect (keeper);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        fail (cannotStart, "usage: lifecycle_host <lifecycle> <library> [<second library path>]");

    std::atexit (expectMessageThreadParked); // before the plug-in's handlers: it runs after them

    TestHost host;
    host.play (120.0);

    const std::string lifecycle = argv[1];
    const std::string path = argv[2];

    if (lifecycle == "quit-with-instance-open")                 quitWithInstanceOpen (path);
    else if (lifecycle == "quit-with-chunk-and-broadcast-pending") quitWithChunkAndBroadcastPending (path);
    else if (lifecycle == "quit-with-editor-open")               quitWithEditorOpen (path);
    else if (lifecycle == "unload-with-instance-open")           unloadWithInstanceOpen (path);
    else if (lifecycle == "close-without-open")                  closeWithoutOpen (path);
    else if (lifecycle == "close-on-another-thread")             closeOnAnotherThread (path);
    else if (lifecycle == "scan-in-parallel")                    scanInParallel (path);
    else if (lifecycle == "run-out-of-address-space")            runOutOfAddressSpace (path);
    else if (lifecycle == "fail-every-allocation")               failEveryAllocation (path);
    else if (lifecycle == "load-twice-under-two-paths" && argc > 3) loadTwiceUnderTwoPaths (path, argv[3]);
    else fail (cannotStart, "unknown lifecycle " + lifecycle);

    return ok;
}
