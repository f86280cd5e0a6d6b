#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tavrel::test
{

// Calls visit (task id, name) for each of this process's threads, as the
// kernel lists them now.
template <typename Visit>
void forEachThread (Visit&& visit)
{
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            visit (std::string (entry->d_name), name);
        }
        closedir (dir);
    }
}

// How many threads this process runs now.
inline int threadCount()
{
    int count = 0;
    forEachThread ([&count] (const std::string&, const std::string&) { ++count; });
    return count;
}

// The names of this process's threads, one per line, for failure messages.
inline std::string threadNames()
{
    std::string names;
    forEachThread ([&names] (const std::string&, const std::string& name) { names += "  " + name + "\n"; });
    return names;
}

// Whether a thread of this name runs now; the kernel keeps 15 characters.
inline bool threadRuns (const std::string& name)
{
    return threadNames().find ("  " + name.substr (0, 15) + "\n") != std::string::npos;
}

// Threads start and end a moment after they say so: looks every 10 ms, for
// up to `milliseconds`, whether `done` holds, and returns whether it did.
template <typename Condition>
bool waitUntil (Condition done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && ! done(); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return done();
}

} // namespace tavrel::test
