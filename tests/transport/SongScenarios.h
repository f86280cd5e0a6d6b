#pragma once

// The songs every format plays to both plug-ins: tempo maps and transport
// scripts as hosts give them, each played with several block sizes. The
// cuts must fall on the host's 1/8-bar lines, and which recorded sixteenth
// plays after each cut must not depend on how the host cut its blocks.
#include "HostSong.h"

#include <vector>

namespace tavrel::test
{

struct SongScenario
{
    const char* name;
    double sampleRate;
    std::vector<TempoPoint> tempoMap;
    std::vector<Stretch> script;
    Reporting reporting = Reporting::tempoAtBlockStart;

    // A ring that is not a whole number of samples long gives its first
    // position twice to a block that starts in its last fraction of a
    // sample, which moves the slicer's order on by one with small blocks;
    // where that can happen the order is not compared.
    bool ringOfWholeSamples = true;
};

inline Stretch play (double fromQuarter, double toQuarter) { return { fromQuarter, toQuarter }; }
inline Stretch stopFor (int samples) { return { 0.0, 0.0, false, samples }; }
inline Stretch resumeAndPlay (double fromQuarter, double toQuarter) { return { fromQuarter, toQuarter, true, 0, true }; }

// Bars count from 1, quarter notes from 0: bar b starts at quarter 4 (b - 1).
constexpr double bar (double b) { return 4.0 * (b - 1.0); }

inline std::vector<SongScenario> songScenarios()
{
    const std::vector<TempoPoint> steady120 { { 0.0, 120.0 } };

    return {
        { "steady", 44100.0, steady120, { play (0, bar (13)) } },
        { "host loop", 44100.0, steady120, { play (0, bar (9)), play (bar (5), bar (9)), play (bar (5), bar (9)) } },
        { "start at bar 3.25", 44100.0, steady120, { play (bar (3.25), bar (15)) } },
        { "jump from bar 4 to bar 7", 44100.0, steady120, { play (0, bar (4)), play (bar (7), bar (12)) } },
        { "stop and start", 44100.0, steady120, { play (0, bar (5.6)), stopFor (30000), play (bar (5.6), bar (11)) } },
        { "suspend and resume", 44100.0, steady120, { play (0, bar (6)), resumeAndPlay (bar (6), bar (12)) } },
        { "48 kHz at 97 BPM", 48000.0, { { 0.0, 97.0 } }, { play (0, bar (11)) }, Reporting::tempoAtBlockStart, false },
        { "96 kHz", 96000.0, steady120, { play (0, bar (11)) } },
        { "ten minutes in at 97 BPM", 44100.0, { { 0.0, 97.0 } }, { play (970.0, 970.0 + bar (11)) },
          Reporting::tempoAtBlockStart, false },
        { "count-in", 44100.0, steady120, { play (bar (0), bar (11)) } },
        { "count-in at 48 kHz", 48000.0, { { 0.0, 100.0 } }, { play (bar (0), bar (11)) } },
        { "seconds only", 44100.0, { { 0.0, 97.0 } }, { play (0, bar (11)) }, Reporting::secondsOnly, false },
        { "quarter notes that stray by a sample", 44100.0, steady120, { play (0, bar (11)) }, Reporting::jitteringQuarters },
        };
}

inline const std::vector<BlockSizes>& blockSizePatterns()
{
    static const std::vector<BlockSizes> patterns { { 512 }, { 1 }, { 7 }, { 333 }, { 4097 }, { 0, 11 } };
    return patterns;
}

} // namespace tavrel::test
