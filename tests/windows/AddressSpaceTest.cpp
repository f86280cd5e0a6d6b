// A 32-bit Windows host that keeps opening instances of one plug-in, each
// started in a wet mode and played, until the plug-in's entry point cannot
// make one: a 32-bit process has 2 GB of address space (4 GB when large-
// address-aware on 64-bit Windows), and every instance reserves its rings in
// it. The entry point must refuse cleanly (no effect, nothing thrown through
// it), the instances open keep playing, closing half of them makes room for
// new ones, and the process exits 0.
//
//   windows_address_space_test <plug-in DLL>
#include "AddressSpace.h"
#include "TestHost.h"

#include <cmath>
#include <cstdio>

using namespace tavrel::test;
using namespace tavrel::vst;

namespace
{

intptr_t dispatch (AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

// Index 1 is "Backwards" in the slicer and "Loop" in the looper.
void startWet (AEffect* effect)
{
    dispatch (effect, effOpen);
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch (effect, effSetBlockSize, 0, 512);
    effect->setParameter (effect, 1, 1.0f);
    dispatch (effect, effMainsChanged, 0, 1);
}

bool playsFiniteAudio (AEffect* effect, TestHost& host)
{
    StereoBlock in (512, 0.25f), out (512, std::nanf (""));
    for (int block = 0; block < 4; ++block)
    {
        effect->processReplacing (effect, in.channels(), out.channels(), 512);
        host.time.samplePos += 512;
    }
    for (float* channel : { out.left.data(), out.right.data() })
        for (size_t i = 0; i < 512; ++i)
            if (! std::isfinite (channel[i]))
                return false;
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: windows_address_space_test <plug-in DLL>\n");
        return 2;
    }

    TestHost host;
    host.play (120.0);
    PluginLibrary library { argv[1] };
    if (! library.isLoaded())
    {
        std::fprintf (stderr, "cannot load %s\n", argv[1]);
        return 2;
    }

    std::vector<AEffect*> held;
    OpenedCounts opened;
    const auto problem = openUntilRefused<AEffect*> (
        [&]
        {
            AEffect* effect = library.create();
            if (effect != nullptr)
            {
                startWet (effect);
                playsFiniteAudio (effect, host);
            }
            return effect;
        },
        [&] (AEffect* effect) { return playsFiniteAudio (effect, host); },
        [] (AEffect* effect) { dispatch (effect, effClose); },
        held, opened, 1000);

    if (! problem.empty())
    {
        std::fprintf (stderr, "FAIL: %s\n", problem.c_str());
        return 1;
    }
    std::printf ("%s: the entry point refused with %zu instances open; after closing half, %zu opened again\n",
                 argv[1], opened.atRefusal, opened.afterClosingHalf);

    for (AEffect* effect : held)
        dispatch (effect, effClose);
    return 0;
}
