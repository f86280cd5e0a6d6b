#pragma once

#include "HostPositionInfo.h"
#include "dsp/TempoGrid.h"

#include <cstdint>

namespace tavrel
{

// Turns the host's position, block by block, into the transport the engines
// lay their slice grid from: a tempo, and a song position in seconds at that
// tempo. The engines count bars of that tempo from the song start, so the
// pair must put the grid's bar lines where the host's bars are.
//
// While the host has played one tempo since the song start, its seconds and
// its quarter notes agree, and both pass through unchanged. Otherwise (a tempo
// change earlier in the song, a ramp) the host's quarter-note position is the
// measure: the tempo becomes the rate at which the quarter notes pass in this
// block, and the position the quarter notes at that rate. The rate is the
// reported tempo wherever the host's successive positions agree with it; a
// host that keeps reporting a ramp's starting tempo while its quarter notes
// speed up gets the rate its positions show, carried on to the middle of the
// block. A host without a quarter-note position gets the seconds as they are.
//
// Successive blocks on the host's beat are counted on from each other, and a
// quarter-note position that strays from that count by a sample or so is taken
// as the host's rounding: the grid does not flutter with it, so no boundary
// comes twice or goes missing. Only a real move (a relocation, a new tempo,
// the drift of a ramp) places the grid anew.
//
// Plain C++, for the audio thread: nothing allocates, nothing throws.
class TransportFollower
{
public:
    TransportState follow (const HostPositionInfo& position, double sampleRate, int numSamples) noexcept;

    // A suspended or stopped transport: the next block starts afresh.
    void forget() noexcept;

    // On the quarter-note path the position goes to the engines this much
    // ahead of the host's: they count whole samples and cut at the first
    // one at or past a line, and a fractional line is then cut at the sample
    // nearest to it rather than up to a whole sample after it.
    static constexpr double nearestSampleLead = 0.5;

private:
    struct Mark
    {
        double sample;
        double quarters;
    };

    bool continuesLastBlock (double hostSample, double sampleRate) const noexcept;
    void note (double hostSample, double quarters) noexcept;
    void followDrift (double drift, double hostSample, double quarters, double tempoRate, int numSamples) noexcept;
    double rateForBlock (double hostSample, double quarters, double tempoRate, bool tempoChanged,
                         int numSamples) const noexcept;
    double rateFromPositions (double hostSample, double quarters, double tempoRate, int numSamples) const noexcept;
    const Mark* markAtLeastBefore (double sample, double distance) const noexcept;

    // The host's blocks as they came.
    bool following = false;
    double nextHostSample = 0.0;
    double lastSampleRate = 0.0;
    double lastBpm = 0.0;
    bool tempoChangedLastBlock = false;
    int lastBlockLength = 0;

    // How far the host's positions may stray from its sample count: a sample,
    // or a tick for a host that counts in ticks.
    int blocksOnTicks = 0;
    double stray = 1.0;

    // Where the grid of the quarter-note path stands.
    bool onQuarterGrid = false;
    double rate = 0.0;         // quarter notes per sample
    double nextPosition = 0.0; // the next block's position, in samples at that rate

    // Block starts of the current stretch of one reported tempo, newest last,
    // at least markSpacing samples apart: what the host's positions show.
    static constexpr int markCapacity = 32;
    Mark marks[markCapacity] {};
    int markCount = 0;
};

} // namespace tavrel
