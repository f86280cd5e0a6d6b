// Both plug-ins through their exported entry point, played songs as hosts
// play them: tempo changes, ramps, count-ins, loops, jumps, stops, at three
// sample rates and several block sizes, with a level-coded input. Every cut
// must fall within 2 samples of the host's slice lines, one per line, and
// which recorded sixteenth plays must not depend on the host's block sizes.
#include "SongScenarios.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace tavrel::test;
using namespace tavrel::vst;

namespace
{

struct PluginUnderTest
{
    const char* name;
    const char* path;
    std::vector<std::pair<int, float>> settings;
    double lineQuarters;  // its slices
    bool strayCutsCount;  // every zero of the output is a cut
};

// Slicer: "Backwards", 1/8 bar, trim 0 ms, a one-bar ring; every cut is a
// slice boundary. Looper: "Loop", 1/4-bar slices, the window on the first
// half of each slice, unmodulated, trim 0 ms; its loop turns fade to zero
// too, where the window fixed at the slice's start says, so only its slice
// boundaries are judged.
const PluginUnderTest zintrak { "Zintrak", ZINTRAK_PATH, { { 14, 1.0f / 14.0f }, { 15, 0.5f }, { 16, 0.5f }, { 19, 0.0f } },
                                0.5, true };
const PluginUnderTest morlune { "Morlune", MORLUNE_PATH,
                                { { 3, 1.0f / 3.0f }, { 4, 0.0f }, { 5, 0.5f }, { 6, 0.5f }, { 7, 2.0f / 6.0f }, { 8, 0.5f } },
                                1.0, false };

constexpr double tolerance = 2.0;

std::vector<float> playThroughEntryPoint (const PluginUnderTest& plugin, const SongScenario& scenario,
                                          const std::vector<HostBlock>& blocks, const PlayedSong& song)
{
    TestHost host;
    PluginLibrary library { plugin.path };
    OpenEffect effect { library.create() };
    if (effect.get() == nullptr)
        return {};

    effect.dispatch (effSetSampleRate, 0, 0, nullptr, (float) scenario.sampleRate);
    effect.dispatch (effSetBlockSize, 0, 4097);
    effect.dispatch (effMainsChanged, 0, 1);
    for (const auto& [index, value] : plugin.settings)
        effect->setParameter (effect.get(), index, value);

    // The plug-in tells the host of the writes its group rules made from its
    // message thread; the song starts once that is done, as in a host where
    // the settings were made before pressing play.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    host.giveTime = true;
    std::vector<float> output;
    output.reserve (song.input.size());
    StereoBlock in (4097), out (4097);

    for (const auto& block : blocks)
    {
        if (block.suspendBefore)
        {
            effect.dispatch (effMainsChanged, 0, 0);
            effect.dispatch (effMainsChanged, 0, 1);
        }

        const auto& r = block.report;
        host.time = {};
        host.time.sampleRate = scenario.sampleRate;
        host.time.samplePos = r.samplePosition;
        host.time.tempo = r.bpm;
        host.time.ppqPos = r.quarters;
        host.time.barStartPos = r.barStartQuarters;
        host.time.timeSigNumerator = 4;
        host.time.timeSigDenominator = 4;
        host.time.flags = kVstTempoValid | kVstTimeSigValid | (r.playing ? kVstTransportPlaying : 0)
                        | (r.quartersValid ? kVstPpqPosValid | kVstBarsValid : 0);

        const size_t first = output.size();
        for (int k = 0; k < block.length; ++k)
            in.left[(size_t) k] = in.right[(size_t) k] = song.input[first + (size_t) k];
        effect.processReplacing (in.channels(), out.channels(), block.length);
        output.insert (output.end(), out.left.begin(), out.left.begin() + block.length);
    }
    return output;
}

class HostTempo : public ::testing::TestWithParam<PluginUnderTest>
{
};

TEST_P (HostTempo, CutsFallOnTheHostsLinesThroughEverySong)
{
    const auto& plugin = GetParam();
    for (const auto& scenario : songScenarios())
    {
        const TempoMap map (scenario.tempoMap, scenario.sampleRate);
        std::vector<int> firstPlayed;

        for (const auto& sizes : blockSizePatterns())
        {
            const auto blocks = blocksOf (map, scenario.script, sizes, scenario.reporting);
            const auto song = songOf (map, blocks);
            const auto output = playThroughEntryPoint (plugin, scenario, blocks, song);
            ASSERT_EQ (output.size(), song.input.size()) << plugin.name << " did not open";

            const auto report = cutsAgainstLines (song, output, tolerance, plugin.lineQuarters, plugin.strayCutsCount);
            std::printf ("%s, %s, blocks of %s: %s\n", plugin.name, scenario.name, sizes.name().c_str(),
                         report.summary().c_str());
            EXPECT_TRUE (report.inStep (tolerance)) << scenario.name << ", blocks of " << sizes.name() << ": " << report.summary();
            EXPECT_GT (report.lines, 20) << scenario.name;

            if (firstPlayed.empty())
            {
                firstPlayed = report.playedSixteenths;
            }
            else if (scenario.ringOfWholeSamples)
            {
                const auto [here, there] = std::mismatch (report.playedSixteenths.begin(), report.playedSixteenths.end(),
                                                          firstPlayed.begin(), firstPlayed.end());
                EXPECT_TRUE (here == report.playedSixteenths.end() && there == firstPlayed.end())
                    << plugin.name << ", " << scenario.name << ": with blocks of " << sizes.name() << " cut "
                    << (here - report.playedSixteenths.begin()) << " of " << report.playedSixteenths.size()
                    << " plays recorded sixteenth " << (here != report.playedSixteenths.end() ? *here : -1)
                    << ", with blocks of " << blockSizePatterns().front().name() << " sixteenth "
                    << (there != firstPlayed.end() ? *there : -1) << " (of " << firstPlayed.size() << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothPlugins, HostTempo, ::testing::Values (zintrak, morlune),
                          [] (const auto& parameter) { return std::string (parameter.param.name); });

} // namespace
