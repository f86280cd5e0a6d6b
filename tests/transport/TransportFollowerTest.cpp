// The frame's reading of the host's position, without a plug-in: for songs
// with tempo changes, ramps (reported as they go, or at their starting tempo
// as a DAW does), count-ins and straying quarter notes, how far the grid it
// hands the engines puts any sample from where the host's quarter notes say
// it is, at every block size.
#include "HostSong.h"
#include "SongScenarios.h"
#include "TransportFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tavrel;
using namespace tavrel::test;

namespace
{

HostPositionInfo positionOf (const Report& report, double sampleRate)
{
    HostPositionInfo info;
    info.bpm = report.bpm;
    info.bpmValid = true;
    info.timeInSeconds = report.samplePosition / sampleRate;
    info.ppqPosition = report.quarters;
    info.ppqPositionValid = report.quartersValid;
    info.ppqPositionOfLastBarStart = report.barStartQuarters;
    info.ppqPositionOfLastBarStartValid = report.quartersValid;
    info.isPlaying = report.playing;
    return info;
}

// The farthest, in samples, that the grid the follower hands on puts any
// sample of a played block from the host's own quarter notes there.
double worstGridError (const SongScenario& scenario, BlockSizes sizes)
{
    const TempoMap map (scenario.tempoMap, scenario.sampleRate);
    TransportFollower follower;
    double worst = 0.0;

    for (const auto& block : blocksOf (map, scenario.script, sizes, scenario.reporting))
    {
        const auto transport = follower.follow (positionOf (block.report, scenario.sampleRate), scenario.sampleRate,
                                                block.length);
        // A block in which a new tempo point takes over: the host reports
        // only how the block starts, and nothing can know the rest.
        const double last = block.report.samplePosition + block.length - 1;
        if (! block.report.playing || map.pointAtSample (block.report.samplePosition) != map.pointAtSample (last))
            continue;

        const double quartersPerSample = transport.tempo / (60.0 * scenario.sampleRate);
        const double first = transport.timeInSeconds * scenario.sampleRate
                           - (transport.fromQuarterNotes ? TransportFollower::nearestSampleLead : 0.0);
        for (int k : { 0, block.length / 2, block.length - 1 })
        {
            const double sample = block.report.samplePosition + k;
            const double truth = map.quartersAtSample (sample);
            const double trueRate = map.bpmAtSample (sample) / (60.0 * scenario.sampleRate);
            worst = std::fmax (worst, std::fabs ((first + k) * quartersPerSample - truth) / trueRate);
        }
    }
    return worst;
}

// The songs of the table with more than one tempo, and a ramp whose host's
// quarter notes stray besides.
std::vector<SongScenario> tempoMapSongs()
{
    std::vector<SongScenario> songs;
    for (const auto& scenario : songScenarios())
        if (scenario.tempoMap.size() > 1)
            songs.push_back (scenario);

    const auto ramp = std::find_if (songs.begin(), songs.end(), [] (const SongScenario& scenario)
                                    { return std::string (scenario.name) == "ramp, reported as it goes"; });
    if (ramp != songs.end())
    {
        auto straying = *ramp;
        straying.name = "ramp, reported as it goes, quarter notes that stray";
        straying.reporting = Reporting::jitteringQuarters;
        songs.push_back (straying);
    }
    return songs;
}

bool isRamp (const SongScenario& scenario)
{
    for (const auto& point : scenario.tempoMap)
        if (point.rampsToNext)
            return true;
    return false;
}

// After a change, the grid is the host's to within its straying. Through a
// ramp the rate of a block is carried on from the blocks before it, which
// lags where the ramp starts and with long blocks: up to 9.2 samples with
// 4,097-frame blocks reported at the ramp's starting tempo, up to 1.9 with
// blocks of 512 or fewer. A rate taken from that reported tempo would be
// thousands of samples off by the ramp's end.
TEST (TransportFollower, KeepsTheGridOnTheHostsQuarterNotesThroughChangesAndRamps)
{
    for (const auto& scenario : tempoMapSongs())
        for (const auto& sizes : blockSizePatterns())
        {
            const double worst = worstGridError (scenario, sizes);
            std::printf ("%s, blocks of %s: worst %.2f samples\n", scenario.name, sizes.name().c_str(), worst);
            EXPECT_LE (worst, isRamp (scenario) ? 10.0 : 1.0) << scenario.name << ", blocks of " << sizes.name();
        }
}

} // namespace
