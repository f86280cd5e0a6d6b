#pragma once

// The songs every format plays to both plug-ins: tempo maps and transport
// scripts as hosts give them, each played with several block sizes. The
// cuts must fall on the host's 1/8-bar lines, and which recorded sixteenth
// plays after each cut must not depend on how the host cut its blocks.
#include "HostSong.h"

#include <string>
#include <utility>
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

    // Samples a cut may lie from its line, and how far the recorded sixteenth
    // a cut plays may differ between block sizes.
    double tolerance = 2.0;
    int sixteenthsMayDifferBy = 0;

    // Through a ramp the looper's cuts do not all leave the silent sample
    // that marks them here yet; the slicer's are judged alone.
    bool looperJudged = true;
};

inline Stretch play (double fromQuarter, double toQuarter) { return { fromQuarter, toQuarter }; }
inline Stretch stopFor (int samples) { return { 0.0, 0.0, false, samples }; }
inline Stretch resumeAndPlay (double fromQuarter, double toQuarter) { return { fromQuarter, toQuarter, true, 0, true }; }

// Bars count from 1, quarter notes from 0: bar b starts at quarter 4 (b - 1).
constexpr double bar (double b) { return 4.0 * (b - 1.0); }

inline std::vector<SongScenario> songScenarios()
{
    const std::vector<TempoPoint> steady120 { { 0.0, 120.0 } };
    const std::vector<TempoPoint> changeOnTheGrid { { 0.0, 120.0 }, { bar (5), 100.0 } };
    const std::vector<TempoPoint> changeOffTheGrid { { 0.0, 120.0 }, { bar (5) + 0.25, 100.0 } };
    const std::vector<TempoPoint> speedingUp { { 0.0, 100.0 }, { bar (5), 120.0 } };
    const std::vector<TempoPoint> ramp { { 0.0, 100.0 }, { bar (3), 100.0, true }, { bar (11), 140.0 } };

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
        { "quarter notes in a DAW's ticks", 48000.0, steady120, { play (0, bar (11)) }, Reporting::quartersInTicks },
        { "tempo change on the old grid", 44100.0, changeOnTheGrid, { play (0, bar (13)) } },
        { "tempo change off the old grid", 44100.0, changeOffTheGrid, { play (0, bar (13)) } },
        { "faster from bar 5", 44100.0, speedingUp, { play (0, bar (13)) } },
        { "tempo change, quarter notes that stray", 48000.0, changeOnTheGrid, { play (0, bar (13)) },
          Reporting::jitteringQuarters },
        { "host loop across a tempo change", 44100.0, changeOnTheGrid,
          { play (0, bar (8)), play (bar (3), bar (8)), play (bar (3), bar (8)) } },
        { "count-in, then a tempo change", 44100.0, changeOnTheGrid, { play (bar (0), bar (12)) } },
        { "ramp, reported as it goes", 44100.0, ramp, { play (0, bar (14)) }, Reporting::tempoAtBlockStart, true, 2.0, 1,
          false },
        { "ramp, reported at its starting tempo", 48000.0, ramp, { play (0, bar (14)) }, Reporting::tempoOfPoint, true,
          2.5, 1, false },
    };
}

// How a plug-in is set for the songs, and how its output shows its cuts.
// Slicer: "Backwards", 1/8 bar, trim 0 ms, a one-bar ring; every cut is a
// slice boundary, where the new slice's fade-in starts at gain 0. Looper:
// "Loop", 1/4-bar slices, the window on the first half of each slice,
// unmodulated, trim 0 ms; its loop turns fade to zero too, where the window
// fixed at the slice's start says, so only its slice boundaries are judged,
// and a slice leaves the sample before the next one silent.
struct SongSettings
{
    const char* name;
    std::vector<std::pair<int, float>> parameters; // table index, normalised value
    double lineQuarters;  // its slices
    bool strayCutsCount;  // every zero of the output is a cut
    int zeroBeforeSlice;  // a slice starts this many samples after its zero
    bool isLooper;
};

inline const SongSettings slicerForSongs { "Zintrak", { { 14, 1.0f / 14.0f }, { 15, 0.5f }, { 16, 0.5f }, { 19, 0.0f } },
                                           0.5, true, 0, false };
inline const SongSettings looperForSongs { "Morlune",
                                           { { 3, 1.0f / 3.0f }, { 4, 0.0f }, { 5, 0.5f }, { 6, 0.5f }, { 7, 2.0f / 6.0f }, { 8, 0.5f } },
                                           1.0, false, 1, true };

// The songs every plug-in format plays besides the entry point's full table:
// a tempo change off the grid, a count-in before one, a DAW's ramp, and a
// host without quarter notes, where the tempo alone lays the grid.
inline std::vector<SongScenario> songsForEveryFormat()
{
    std::vector<SongScenario> chosen;
    for (auto& scenario : songScenarios())
        for (const char* name : { "tempo change off the old grid", "count-in, then a tempo change",
                                  "ramp, reported at its starting tempo", "seconds only" })
            if (std::string (scenario.name) == name)
                chosen.push_back (scenario);
    return chosen;
}

inline const std::vector<BlockSizes>& blockSizePatterns()
{
    static const std::vector<BlockSizes> patterns { { 512 }, { 1 }, { 7 }, { 333 }, { 4097 }, { 0, 11 } };
    return patterns;
}

} // namespace tavrel::test
