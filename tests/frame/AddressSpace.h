#pragma once

#if ! defined(_WIN32)
 #include <sys/resource.h>
#endif

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test
{

#if ! defined(_WIN32)
// The process's address space in use now, in bytes; 0 when unknown.
inline size_t addressSpaceInUse()
{
    std::FILE* status = std::fopen ("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    size_t kilobytes = 0;
    while (std::fgets (line, sizeof (line), status) != nullptr)
        if (std::sscanf (line, "VmSize: %zu kB", &kilobytes) == 1)
            break;
    std::fclose (status);
    return kilobytes * 1024;
}

// Leaves the process `headroom` bytes of address space beyond what it uses
// now, as a 32-bit host has only so much; false when that cannot be set.
inline bool limitAddressSpace (size_t headroom)
{
    const size_t inUse = addressSpaceInUse();
    const rlimit limit { inUse + headroom, RLIM_INFINITY };
    return inUse != 0 && setrlimit (RLIMIT_AS, &limit) == 0;
}
#endif

// What a host that runs out of address space does, for any host: it opens
// instances until the plug-in refuses one, plays every instance it holds,
// closes half of them and opens new ones in their place. `open` gives an
// instance or an empty handle (the refusal), `plays` runs a block of one and
// says whether its output was sound, `close` closes one. Returns what went
// wrong, or an empty text; `opened` tells how many were open at the refusal
// and how many opened again after closing half. Not every closed instance's
// room comes back: threads started and ended meanwhile (the plug-in's
// message thread restarts after each host request) keep or cache stacks.
struct OpenedCounts
{
    size_t atRefusal = 0, afterClosingHalf = 0;
};

template <typename Handle, typename Open, typename Plays, typename Close>
std::string openUntilRefused (Open&& open, Plays&& plays, Close&& close, std::vector<Handle>& held,
                              OpenedCounts& opened, size_t tooMany = 200)
{
    for (;;)
    {
        if (held.size() >= tooMany)
            return "no refusal within " + std::to_string (tooMany) + " instances";
        Handle instance = open();
        if (! instance)
            break;
        held.push_back (std::move (instance));
    }
    opened.atRefusal = held.size();
    if (held.size() < 2)
        return "refused with " + std::to_string (held.size()) + " instance(s) open: no room was used";

    for (auto& instance : held)
        if (! plays (instance))
            return "an instance open before the refusal no longer plays";

    const size_t half = held.size() / 2;
    for (size_t i = 0; i < half; ++i)
        close (held[i]);
    held.erase (held.begin(), held.begin() + (std::ptrdiff_t) half);

    while (opened.afterClosingHalf < half)
    {
        Handle instance = open();
        if (! instance)
            break;
        held.push_back (std::move (instance));
        ++opened.afterClosingHalf;
    }
    if (opened.afterClosingHalf == 0)
        return "closing " + std::to_string (half) + " instances left no room for a new one";

    for (auto& instance : held)
        if (! plays (instance))
            return "an instance opened after closing others does not play";
    return {};
}

} // namespace tavrel::test
