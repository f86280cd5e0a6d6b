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
#include <cstdlib>
#include <cstdio>
#include <thread>

using namespace tavrel::test;
using namespace tavrel::vst;

namespace
{

struct PluginUnderTest : SongSettings
{
    const char* path;
};

void PrintTo (const PluginUnderTest& plugin, std::ostream* out) { *out << plugin.name; }

const PluginUnderTest zintrak { slicerForSongs, ZINTRAK_PATH };
const PluginUnderTest morlune { looperForSongs, MORLUNE_PATH };

constexpr int fadeLength = 440;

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
    for (const auto& [index, value] : plugin.parameters)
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

// The same recorded sixteenth after every cut, or one next to it where the
// scenario allows (through a ramp the ring's write position is laid anew at
// every block, so where a block starts moves what a slice holds a little).
::testing::AssertionResult expectTheSameSixteenths (const std::vector<int>& played, const std::vector<int>& expected,
                                                    int mayDifferBy)
{
    if (played.size() != expected.size())
        return ::testing::AssertionFailure() << played.size() << " cuts played a sixteenth, against " << expected.size();

    for (size_t k = 0; k < played.size(); ++k)
    {
        const int apart = std::abs (played[k] - expected[k]);
        if (std::min (apart, 64 - apart) > mayDifferBy)
            return ::testing::AssertionFailure() << "cut " << k << " of " << played.size() << " plays recorded sixteenth "
                                                 << played[k] << " against " << expected[k];
    }
    return ::testing::AssertionSuccess();
}

class HostTempo : public ::testing::TestWithParam<PluginUnderTest>
{
};

TEST_P (HostTempo, CutsFallOnTheHostsLinesThroughEverySong)
{
    const auto& plugin = GetParam();
    for (const auto& scenario : songScenarios())
    {
        if (plugin.isLooper && ! scenario.looperJudged)
            continue;

        const TempoMap map (scenario.tempoMap, scenario.sampleRate);
        std::vector<int> firstPlayed;

        for (const auto& sizes : blockSizePatterns())
        {
            const auto blocks = blocksOf (map, scenario.script, sizes, scenario.reporting);
            const auto song = songOf (map, blocks);
            const auto output = playThroughEntryPoint (plugin, scenario, blocks, song);
            ASSERT_EQ (output.size(), song.input.size()) << plugin.name << " did not open";

            const auto report = cutsAgainstLines (song, output, scenario.tolerance, plugin.lineQuarters,
                                                  plugin.strayCutsCount, plugin.zeroBeforeSlice);
            std::printf ("%s, %s, blocks of %s: %s\n", plugin.name, scenario.name, sizes.name().c_str(),
                         report.summary().c_str());
            EXPECT_TRUE (report.inStep (scenario.tolerance)) << scenario.name << ", blocks of " << sizes.name() << ": "
                                                             << report.summary();
            EXPECT_GT (report.lines, 20) << scenario.name;
            // A slice cut short by a new tempo ends in its fade-out, not in
            // silence until the next boundary.
            EXPECT_LE (report.longestSilence, fadeLength) << scenario.name << ", blocks of " << sizes.name();

            if (firstPlayed.empty())
            {
                firstPlayed = report.playedSixteenths;
            }
            else if (scenario.ringOfWholeSamples)
            {
                EXPECT_TRUE (expectTheSameSixteenths (report.playedSixteenths, firstPlayed, scenario.sixteenthsMayDifferBy))
                    << plugin.name << ", " << scenario.name << ": blocks of " << sizes.name() << " against blocks of "
                    << blockSizePatterns().front().name();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothPlugins, HostTempo, ::testing::Values (zintrak, morlune),
                          [] (const auto& parameter) { return std::string (parameter.param.name); });

} // namespace
