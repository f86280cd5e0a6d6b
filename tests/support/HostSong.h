#pragma once

// A song as a host plays it: a tempo map (steps and ramps), a transport script
// (where it plays, loops, jumps, stops, suspends), and what the host reports
// of it block by block. The truth it holds, the quarter notes at every sample,
// gives the host's 1/8-bar lines that the plug-ins' cuts must fall on.
//
// Format-neutral: each format's test turns a Report into its own transport
// record (a VST 2.4 time record, a JUCE play head, an LV2 time:Position).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace tavrel::test
{

// Tempo points from quarter 0 on; before the first, its tempo holds (a
// count-in). A ramp runs linearly in quarter notes to the next point's tempo,
// as a DAW's ramps do.
struct TempoPoint
{
    double quarter;
    double bpm;
    bool rampsToNext = false;
};

class TempoMap
{
public:
    TempoMap (std::vector<TempoPoint> tempoPoints, double rate) : points (std::move (tempoPoints)), sampleRate (rate)
    {
        double seconds = 0.0;
        for (size_t i = 0; i < points.size(); ++i)
        {
            startSeconds.push_back (seconds);
            if (i + 1 < points.size())
                seconds += secondsInto (i, points[i + 1].quarter);
        }
    }

    double quartersAtSample (double sample) const
    {
        const double seconds = sample / sampleRate;
        size_t i = 0;
        while (i + 1 < points.size() && startSeconds[i + 1] <= seconds)
            ++i;
        const double t = seconds - startSeconds[i];
        const auto& p = points[i];
        const double slope = rampSlope (i);
        if (slope == 0.0)
            return p.quarter + t * p.bpm / 60.0;
        return p.quarter + p.bpm / slope * std::expm1 (slope * t / 60.0);
    }

    double sampleAtQuarters (double quarters) const
    {
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].quarter <= quarters)
            ++i;
        return (startSeconds[i] + secondsInto (i, quarters)) * sampleRate;
    }

    // The tempo at that sample, and the tempo of the point in force there (a
    // DAW's report all through a ramp).
    double bpmAtSample (double sample) const
    {
        const double quarters = quartersAtSample (sample);
        const size_t i = pointAt (quarters);
        return points[i].bpm + rampSlope (i) * (quarters - points[i].quarter);
    }

    double pointBpmAtSample (double sample) const { return points[pointAt (quartersAtSample (sample))].bpm; }

    // Which tempo point is in force at that sample.
    size_t pointAtSample (double sample) const { return pointAt (quartersAtSample (sample)); }

    double rate() const { return sampleRate; }

private:
    size_t pointAt (double quarters) const
    {
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].quarter <= quarters)
            ++i;
        return i;
    }

    // Tempo change per quarter note inside segment i.
    double rampSlope (size_t i) const
    {
        if (! points[i].rampsToNext || i + 1 >= points.size())
            return 0.0;
        return (points[i + 1].bpm - points[i].bpm) / (points[i + 1].quarter - points[i].quarter);
    }

    double secondsInto (size_t i, double quarters) const
    {
        const double q = quarters - points[i].quarter;
        const double slope = rampSlope (i);
        if (slope == 0.0)
            return 60.0 * q / points[i].bpm;
        return 60.0 / slope * std::log1p (slope * q / points[i].bpm);
    }

    std::vector<TempoPoint> points;
    std::vector<double> startSeconds;
    double sampleRate;
};

// What a host reports at the start of a block.
struct Report
{
    double samplePosition = 0.0; // song samples, 0 at the song start
    double quarters = 0.0;
    double bpm = 0.0;
    double barStartQuarters = 0.0;
    bool playing = false;
    bool quartersValid = true;
};

// How the host fills its report.
enum class Reporting
{
    tempoAtBlockStart, // the tempo of the moment, also inside a ramp
    tempoOfPoint,      // a ramp's starting tempo until the next point, as a DAW does
    secondsOnly,       // no quarter-note position
    jitteringQuarters, // quarter notes off the sample count, by a sample from block to block at most
    quartersInTicks,   // quarter notes rounded down to 1/1920 of a quarter, as a DAW counts them
};

// One stretch of the transport script. Playing stretches run from one quarter
// position to another; a stopped one holds the position for a number of
// samples. A suspend (and resume) can come before any stretch.
struct Stretch
{
    double fromQuarter = 0.0, toQuarter = 0.0;
    bool playing = true;
    int stoppedSamples = 0;
    bool suspendBefore = false;
};

// A block as the host gives it: its report and its length; `suspendBefore`
// when the host suspends and resumes the plug-in first.
struct HostBlock
{
    Report report;
    int length = 0;
    bool suspendBefore = false;
};

// Block lengths: a fixed size, or random sizes from 1 to 4097.
struct BlockSizes
{
    int fixed = 512; // 0: random
    uint32_t seed = 1;

    std::string name() const { return fixed > 0 ? std::to_string (fixed) : "random"; }
};

// The host's blocks for a script, split where a stretch ends.
inline std::vector<HostBlock> blocksOf (const TempoMap& map, const std::vector<Stretch>& script, BlockSizes sizes,
                                        Reporting reporting)
{
    std::mt19937 random (sizes.seed);
    std::uniform_int_distribution<int> anySize (1, 4097);
    // Rounding that wanders within half a sample over seconds, and now and
    // then a block a whole sample ahead: successive blocks differ by at most
    // a sample.
    std::bernoulli_distribution aheadBySample (0.02);
    const auto strayAt = [&] (double sample)
    {
        return 0.4 * std::sin (sample / map.rate() * 2.1) + (aheadBySample (random) ? 0.5 : 0.0);
    };
    std::vector<HostBlock> blocks;
    double heldSample = 0.0;

    const auto report = [&] (double sample, bool playing)
    {
        Report r;
        r.samplePosition = sample;
        r.quarters = map.quartersAtSample (sample);
        r.bpm = reporting == Reporting::tempoOfPoint ? map.pointBpmAtSample (sample) : map.bpmAtSample (sample);
        r.barStartQuarters = 4.0 * std::floor (r.quarters / 4.0);
        r.playing = playing;
        r.quartersValid = reporting != Reporting::secondsOnly;
        if (reporting == Reporting::jitteringQuarters)
            r.quarters += strayAt (sample) * r.bpm / (60.0 * map.rate());
        if (reporting == Reporting::quartersInTicks)
            r.quarters = std::floor (r.quarters * 1920.0) / 1920.0;
        return r;
    };

    for (const auto& stretch : script)
    {
        bool suspend = stretch.suspendBefore;
        const auto nextSize = [&] { return sizes.fixed > 0 ? sizes.fixed : anySize (random); };

        if (! stretch.playing)
        {
            for (int done = 0; done < stretch.stoppedSamples;)
            {
                const int n = std::min (nextSize(), stretch.stoppedSamples - done);
                blocks.push_back ({ report (heldSample, false), n, std::exchange (suspend, false) });
                done += n;
            }
            continue;
        }

        const double from = std::round (map.sampleAtQuarters (stretch.fromQuarter));
        const double to = std::round (map.sampleAtQuarters (stretch.toQuarter));
        for (double sample = from; sample < to;)
        {
            const int n = (int) std::min ((double) nextSize(), to - sample);
            blocks.push_back ({ report (sample, true), n, std::exchange (suspend, false) });
            sample += n;
        }
        heldSample = to;
    }
    return blocks;
}

// The input a level-coded song gives: every sixteenth note of the host's bars
// at its own level, 64 levels round four bars, so that any output sample at
// full gain names the sixteenth it was recorded from.
inline int sixteenthAt (double quarters)
{
    const auto sixteenth = (int64_t) std::floor (quarters * 4.0);
    return (int) (((sixteenth % 64) + 64) % 64);
}

inline float levelOfSixteenth (int sixteenth) { return (float) (1 + sixteenth) / 128.0f; }

inline int sixteenthOfLevel (float level) { return (int) std::lround (level * 128.0f) - 1; }

// The song at every output sample, from the blocks: whether it plays, the
// song's quarter notes there, and whether the ring has had a bar to fill
// since it was last cleared (start, suspend).
struct PlayedSong
{
    std::vector<double> songSamples;
    std::vector<double> quarters;
    std::vector<double> quartersPerSample;
    std::vector<bool> playing, ringFilled;
    std::vector<float> input;
};

inline PlayedSong songOf (const TempoMap& map, const std::vector<HostBlock>& blocks)
{
    PlayedSong song;
    double playedSinceClear = 0.0;
    for (const auto& block : blocks)
    {
        if (block.suspendBefore)
            playedSinceClear = 0.0;
        for (int k = 0; k < block.length; ++k)
        {
            const double sample = block.report.samplePosition + (block.report.playing ? k : 0);
            const double quarters = map.quartersAtSample (sample);
            const double rate = map.bpmAtSample (sample) / (60.0 * map.rate());
            song.songSamples.push_back (sample);
            song.quarters.push_back (quarters);
            song.quartersPerSample.push_back (rate);
            song.playing.push_back (block.report.playing);
            song.ringFilled.push_back (playedSinceClear >= 4.25); // a bar, and a sixteenth against rounding
            song.input.push_back (levelOfSixteenth (sixteenthAt (quarters)));
            if (block.report.playing)
                playedSinceClear += rate;
        }
    }
    return song;
}

// Where the cuts of an output fall against the host's lines. A cut
// shows as an exact zero, as the level-coded input is never 0: a voice's
// fade-in starts at gain 0 (the slicer), or the voice before it leaves its
// last sample silent (the looper: the slice starts `zeroBeforeSlice` after
// the zero). The zero is the last of a run (a voice that ended a sample
// early leaves one more zero before it).
struct CutReport
{
    int lines = 0, cuts = 0;
    int linesWithoutCut = 0, cutsOffLines = 0, linesCutTwice = 0;
    double worstOffset = 0.0; // samples from a line to its cut, or from a stray cut to the nearest line
    int longestSilence = 0;   // samples of exact silence in a row, once the ring has had a bar
    double firstMissedLine = -1.0, firstStrayCut = -1.0; // output samples, for the message
    std::vector<int> playedSixteenths; // per line with a cut: what the output plays 1,000 samples on
    std::vector<size_t> playedAt;      // and the cut's output sample

    bool inStep (double tolerance) const
    {
        return linesWithoutCut == 0 && cutsOffLines == 0 && linesCutTwice == 0 && worstOffset <= tolerance;
    }

    std::string summary() const
    {
        char text[300];
        std::snprintf (text, sizeof text, "%d lines, %d cuts, %d lines missed (first at %.1f), %d cut twice, "
                       "%d cuts off the lines (first at %.0f), worst %.1f samples, longest silence %d samples",
                       lines, cuts, linesWithoutCut, firstMissedLine, linesCutTwice, cutsOffLines, firstStrayCut, worstOffset,
                       longestSilence);
        return text;
    }
};

// The lines every `lineQuarters`; a cut further than `tolerance` from every
// line counts against the plug-in only when `strayCutsCount` (a looper's loop
// turns fade to zero between its cuts, where its window says).
inline CutReport cutsAgainstLines (const PlayedSong& song, const std::vector<float>& output, double tolerance,
                                   double lineQuarters, bool strayCutsCount, int zeroBeforeSlice = 0)
{
    constexpr int fullGainAfter = 1000;
    const size_t n = std::min (output.size(), song.quarters.size());

    // The lines: where the song's quarter notes cross a multiple of 1/8 bar
    // from one song sample to the next, or where playing starts within a
    // sample after one; at their fractional positions.
    std::vector<double> linePositions;
    for (size_t i = 0; i < n; ++i)
    {
        if (! song.playing[i] || ! song.ringFilled[i])
            continue;
        const double rate = song.quartersPerSample[i];
        const double lineIndex = std::floor (song.quarters[i] / lineQuarters);
        const double line = lineIndex * lineQuarters;
        const bool songWentOn = i > 0 && song.playing[i - 1] && song.songSamples[i - 1] + 1.0 == song.songSamples[i];
        const bool crossed = songWentOn ? lineIndex > std::floor (song.quarters[i - 1] / lineQuarters)
                                        : song.quarters[i] - line < rate;
        if (crossed)
            linePositions.push_back ((double) i - (song.quarters[i] - line) / rate);
    }

    CutReport report;
    std::vector<size_t> cuts;
    int silence = 0;
    for (size_t i = 0; i < n; ++i)
    {
        silence = output[i] == 0.0f && song.playing[i] && song.ringFilled[i] ? silence + 1 : 0;
        report.longestSilence = std::max (report.longestSilence, silence);

        // The song's last sample says nothing: what follows it is not known.
        const bool lastZero = output[i] == 0.0f && i + 1 < n && output[i + 1] != 0.0f;
        if (lastZero && song.playing[i] && song.ringFilled[i])
            cuts.push_back (i + (size_t) zeroBeforeSlice);
    }

    report.lines = (int) linePositions.size();
    report.cuts = (int) cuts.size();
    std::vector<int> cutsPerLine (linePositions.size(), 0);
    for (size_t cut : cuts)
    {
        // The nearest line.
        size_t best = 0;
        double bestDistance = 1.0e300;
        for (size_t l = 0; l < linePositions.size(); ++l)
        {
            const double distance = std::fabs ((double) cut - linePositions[l]);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = l;
            }
        }
        if (strayCutsCount)
            report.worstOffset = std::max (report.worstOffset, std::min (bestDistance, 1.0e9));
        if (bestDistance > tolerance)
        {
            if (! strayCutsCount)
            {
                --report.cuts;
                continue;
            }
            if (report.cutsOffLines == 0)
                report.firstStrayCut = (double) cut;
            ++report.cutsOffLines;
            continue;
        }
        report.worstOffset = std::max (report.worstOffset, bestDistance);
        if (++cutsPerLine[best] == 1 && cut + fullGainAfter < n)
        {
            report.playedSixteenths.push_back (sixteenthOfLevel (output[cut + fullGainAfter]));
            report.playedAt.push_back (cut);
        }
    }
    for (size_t l = 0; l < cutsPerLine.size(); ++l)
    {
        const int count = cutsPerLine[l];
        if (count == 0 && report.linesWithoutCut == 0)
            report.firstMissedLine = linePositions[l];
        report.linesWithoutCut += count == 0;
        report.linesCutTwice += count > 1;
    }
    return report;
}

} // namespace tavrel::test
