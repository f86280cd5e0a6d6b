#include "TransportFollower.h"

#include <algorithm>
#include <cmath>

namespace tavrel
{

namespace
{
    // How far a host's quarter-note position may stray from its own sample
    // count: doubles summed over a long song, and now and then a whole sample.
    constexpr double strayingSamples = 1.0;

    // Some hosts count their quarter notes in ticks, 1920 a quarter or a
    // divisor of that, and report the tick a block starts in: the position
    // then strays by up to a tick, 12.5 samples at 120 BPM and 48 kHz. A host
    // whose positions have fallen on ticks for a few blocks in a row is taken
    // to count so.
    constexpr double ticksPerQuarter = 1920.0;
    constexpr int blocksOnTicksToTrust = 4;

    // Positions agree with the reported tempo when, over at least this many
    // samples (and at least one block), they keep within two allowances for
    // straying of it (one for each end) and half a sample.
    constexpr double shortestStretch = 1024.0;
    constexpr double markSpacing = 512.0;

    // Within a thousandth of a tick: an LV2 host sends the beat within the
    // bar as a float, which holds a tick to within half a thousandth.
    bool fallsOnATick (double quarters) noexcept
    {
        const double ticks = quarters * ticksPerQuarter;
        return std::fabs (ticks - std::round (ticks)) < 1.0e-3;
    }

    bool isUsable (const HostPositionInfo& position, double sampleRate, int numSamples) noexcept
    {
        return position.isPlaying && position.ppqPositionValid && position.bpmValid
            && std::isfinite (position.ppqPosition) && std::isfinite (position.bpm) && position.bpm > 0.0
            && std::isfinite (position.timeInSeconds) && std::isfinite (sampleRate) && sampleRate > 0.0
            && numSamples > 0;
    }

    bool isUsableRate (double rate) noexcept { return std::isfinite (rate) && rate > 0.0; }
}

TransportState TransportFollower::follow (const HostPositionInfo& position, double sampleRate,
                                          int numSamples) noexcept
{
    const TransportState asReported { true, position.bpm, position.timeInSeconds, position.isPlaying };
    if (! isUsable (position, sampleRate, numSamples))
    {
        forget();
        return asReported;
    }

    const double hostSample = position.timeInSeconds * sampleRate;
    const double quarters = position.ppqPosition;
    const double tempoRate = position.bpm / (60.0 * sampleRate);
    blocksOnTicks = fallsOnATick (quarters) ? std::min (blocksOnTicks + 1, blocksOnTicksToTrust) : 0;
    stray = blocksOnTicks >= blocksOnTicksToTrust ? std::fmax (strayingSamples, 1.0 / (tempoRate * ticksPerQuarter))
                                                  : strayingSamples;
    const bool continued = continuesLastBlock (hostSample, sampleRate);
    const bool tempoChanged = continued && position.bpm != lastBpm;

    // What the positions showed before a jump, or before a new reported
    // tempo, says nothing about the rate after it.
    if (! continued || tempoChanged)
        markCount = 0;
    note (hostSample, quarters);

    TransportState transport = asReported;

    // One tempo since the song start: the seconds lay the same grid.
    if (std::fabs (quarters / tempoRate - hostSample) <= stray)
    {
        onQuarterGrid = false;
    }
    else
    {
        if (! onQuarterGrid || ! continued || tempoChanged)
        {
            rate = rateForBlock (hostSample, quarters, tempoRate, tempoChanged, numSamples);
            nextPosition = quarters / rate;
        }
        else
        {
            followDrift (quarters / rate - nextPosition, hostSample, quarters, tempoRate, numSamples);
        }

        transport.tempo = rate * 60.0 * sampleRate;
        transport.timeInSeconds = (nextPosition + TransportFollower::nearestSampleLead) / sampleRate;
        transport.fromQuarterNotes = true;
        nextPosition += numSamples;
        onQuarterGrid = true;
    }

    following = true;
    nextHostSample = hostSample + numSamples;
    lastSampleRate = sampleRate;
    tempoChangedLastBlock = tempoChanged;
    lastBpm = position.bpm;
    lastBlockLength = numSamples;
    return transport;
}

// The host's position drifts from the count: by its rounding, within the
// allowance for straying, which the grid ignores, so that the rounding
// never pushes it back and forth; or for real (a ramp, a tempo that is not
// quite the one reported, a move of the host's), which the grid follows to
// the host's position. Either way it goes on at the rate the positions now
// show: through a ramp a rate kept until the drift outgrows the allowance
// would leave every block's end further off.
void TransportFollower::followDrift (double drift, double hostSample, double quarters, double tempoRate,
                                     int numSamples) noexcept
{
    const double newRate = rateForBlock (hostSample, quarters, tempoRate, false, numSamples);
    if (std::fabs (drift) <= stray)
    {
        nextPosition *= rate / newRate; // the same quarter notes, counted at the new rate
        rate = newRate;
        return;
    }

    rate = newRate;
    nextPosition = quarters / rate;
}

void TransportFollower::forget() noexcept
{
    following = false;
    onQuarterGrid = false;
    tempoChangedLastBlock = false;
    markCount = 0;
}

bool TransportFollower::continuesLastBlock (double hostSample, double sampleRate) const noexcept
{
    return following && sampleRate == lastSampleRate && std::fabs (hostSample - nextHostSample) < 0.5;
}

void TransportFollower::note (double hostSample, double quarters) noexcept
{
    if (markCount > 0 && hostSample - marks[markCount - 1].sample < markSpacing)
        return;

    if (markCount == markCapacity)
    {
        std::copy (marks + 1, marks + markCapacity, marks);
        --markCount;
    }
    marks[markCount++] = { hostSample, quarters };
}

// The newest mark at least `distance` samples before `sample`; failing that,
// the oldest one a mark's spacing before it.
const TransportFollower::Mark* TransportFollower::markAtLeastBefore (double sample, double distance) const noexcept
{
    for (int i = markCount; --i >= 0;)
        if (sample - marks[i].sample >= distance)
            return marks + i;

    return markCount > 0 && sample - marks[0].sample >= markSpacing ? marks : nullptr;
}

double TransportFollower::rateForBlock (double hostSample, double quarters, double tempoRate, bool tempoChanged,
                                        int numSamples) const noexcept
{
    if (! tempoChanged)
        return rateFromPositions (hostSample, quarters, tempoRate, numSamples);

    // A host that reports a ramp block by block: its tempo carried on to the
    // middle of this block. A single new tempo holds as it is.
    if (tempoChangedLastBlock && lastBlockLength > 0)
    {
        const double lastTempoRate = lastBpm / (60.0 * lastSampleRate);
        const double carriedOn = tempoRate + (tempoRate - lastTempoRate) / lastBlockLength * (numSamples * 0.5);
        if (isUsableRate (carriedOn))
            return carriedOn;
    }
    return tempoRate;
}

// The rate over the latest stretch, moved on to the middle of this block by
// how it changed since the stretch before; the reported tempo while the
// positions keep to it.
double TransportFollower::rateFromPositions (double hostSample, double quarters, double tempoRate,
                                             int numSamples) const noexcept
{
    const double stretch = std::fmax (shortestStretch, (double) numSamples);
    const Mark* recent = markAtLeastBefore (hostSample, stretch);
    if (recent == nullptr)
        return tempoRate;

    const double span = hostSample - recent->sample;
    const double advance = quarters - recent->quarters;
    if (std::fabs (advance / tempoRate - span) <= 2.0 * stray + 0.5)
        return tempoRate;

    const double recentRate = advance / span;
    double rateNow = recentRate;

    if (const Mark* earlier = markAtLeastBefore (recent->sample, stretch); earlier != nullptr && earlier != recent)
    {
        const double earlierRate = (recent->quarters - earlier->quarters) / (recent->sample - earlier->sample);
        const double betweenMiddles = (hostSample - earlier->sample) * 0.5;
        const double recentMiddle = (hostSample + recent->sample) * 0.5;
        const double blockMiddle = hostSample + numSamples * 0.5;
        rateNow += (recentRate - earlierRate) / betweenMiddles * (blockMiddle - recentMiddle);
    }

    if (isUsableRate (rateNow))
        return rateNow;
    return isUsableRate (recentRate) ? recentRate : tempoRate;
}

} // namespace tavrel
