#pragma once

#include "BypassTail.h"
#include "StereoRing.h"
#include "TempoGrid.h"
#include "VoicePool.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tavrel
{

// What the slicer's and the looper's engines do alike: record the input into
// the rings at a write position locked to the host's song position, find the
// slice boundaries of the grid laid over the ring, step the sounding voices,
// and send their sum or the dry input by the bypass-tail rule.
//
// The engine (CRTP) says how many slices the ring holds, where the next
// boundary falls, what a boundary does and when the output is wet:
//   uint32_t slicesInRing() const;
//   uint32_t samplesUntilBoundaryAt (uint32_t writeIndex) const;
//   bool sliceBoundary (int sampleInBlock);   // false: no usable grid left
//   bool wetRequested() const;
// Its voices give a Tap { gain, position } per step(), follow a shifted
// recording with followRecording (offset), and end at a boundary `samples`
// on with endAfter (samples).
//
// Only the audio thread calls process(); nothing here allocates or locks.
template <typename Engine, typename Voice>
class RingEngine
{
public:
    static constexpr int voiceCount = 128;

    RingEngine (const RingEngine&) = delete;
    RingEngine& operator= (const RingEngine&) = delete;

    // Processes the samples in place: the result replaces the input. `right`
    // may be `left` itself (one channel): both rings then record that channel
    // and it ends up holding the right result.
    void process (float* left, float* right, int numSamples,
                  const TransportState& transport, double sampleRate) noexcept
    {
        blockSampleRate = sampleRate;
        countTrimSamples();
        lastCutInBlock = -1;
        const bool activeAtStart = startBlock (transport);
        bool active = activeAtStart;

        const float* ringLeft = ring.left();
        const float* ringRight = ring.right();

        for (int s = 0; s < numSamples; ++s)
        {
            float wetLeft = 0.0f, wetRight = 0.0f;

            if (active)
            {
                ring.record (writeIndex, left[s], right[s]);

                if (untilBoundary == 0)
                {
                    recountBoundary = true;
                    lastCutInBlock = s;
                    active = engine().sliceBoundary (s);
                }

                if (active)
                {
                    advanceWriteIndex();

                    pool.forEachActive ([&] (Voice& voice)
                    {
                        const auto tap = voice.step();
                        wetLeft += tap.gain * ringLeft[tap.position];
                        wetRight += tap.gain * ringRight[tap.position];
                    });
                }
            }

            if (tail.passesWet (engine().wetRequested()))
            {
                left[s] = wetLeft;
                right[s] = wetRight;
            }
        }

        noteWhereTheBlockEnded (activeAtStart, active, numSamples);
    }

    // Forgets the recording; voices and indices carry on. The span of the
    // latest grid stays resident for recording on.
    void clearRecording() noexcept { ring.clear (grid.ringLength); }

    const StereoRing& recording() const noexcept { return ring; }
    uint32_t divisionInForce() const noexcept    { return division; }
    int32_t trimMsInForce() const noexcept       { return trimMs; }
    uint32_t bypassTailSent() const noexcept     { return tail.samplesSent(); }
    int32_t sliceLengthInForce() const noexcept  { return grid.sliceLength; } // of the latest block with a grid
    uint32_t ringLengthInForce() const noexcept  { return grid.ringLength; }

protected:
    // Reserves the rings, and so throws std::bad_alloc when the process has
    // no address space left for them: the entry point refuses the instance.
    RingEngine (uint32_t initialDivision, int32_t initialTrimMs)
        : division (initialDivision), trimMs (initialTrimMs)
    {
    }

    ~RingEngine() = default;

    // Lays the grid anew after the slice count changed at a boundary, and
    // takes the write position from the song position of this sample.
    bool relayGrid (uint32_t newDivision, int sampleInBlock) noexcept
    {
        division = newDivision;
        if (! layGrid())
            return false;

        writeIndex = grid.writeIndexAt (samplePosition + sampleInBlock);
        return true;
    }

    // A new trim moves the grid from the next sample on.
    void takeOverTrim (int32_t pendingTrimMs) noexcept
    {
        if (trimMs == pendingTrimMs)
            return;

        trimMs = pendingTrimMs;
        countTrimSamples();
    }

    StereoRing ring;
    VoicePool<Voice, voiceCount> pool;

    // In force across blocks; changed only at slice boundaries.
    uint32_t division;
    int32_t trimMs;

    // Values of the current block.
    double blockSampleRate = 44100.0;
    bool followsQuarterNotes = false;
    int32_t trimSamples = 0;
    double samplePosition = 0.0;
    double samplesPerBar = 0.0;
    SliceGrid grid;
    uint32_t writeIndex = 0;

private:
    Engine& engine() noexcept             { return static_cast<Engine&> (*this); }
    const Engine& engine() const noexcept { return static_cast<const Engine&> (*this); }

    bool startBlock (const TransportState& transport) noexcept
    {
        if (! transport.positionKnown || ! transport.playing)
            return false;

        followsQuarterNotes = transport.fromQuarterNotes;
        samplePosition = samplePositionFor (transport.timeInSeconds, blockSampleRate);
        samplesPerBar = samplesPerBarFor (transport.tempo, blockSampleRate);

        // No tempo, or one that gives slices shorter than a sample: no grid,
        // so the block counts as stopped.
        if (! layGrid())
            return false;

        const uint32_t countCarried = untilBoundary;
        writeIndex = grid.writeIndexAt (samplePosition);
        keepVoicesWithTheRecording();
        if (! boundaryCountCarriesOn())
        {
            untilBoundary = engine().samplesUntilBoundaryAt (writeIndex);
            if (followsQuarterNotes && recordingContinues && countLeft.valid)
                keepOneCutPerLine (countCarried);
        }
        recountBoundary = false;
        endVoicesAtTheNextBoundaryOfANewGrid();
        return true;
    }

    // On the host's quarter notes a block need not start where the last
    // one's count left off: the position is fractional, and through a ramp
    // the grid is laid at every block from a slightly different tempo. A
    // line near the block's start can then fall on either side of it: the
    // last block cut at it and this one finds it just ahead, or the last one
    // counted on towards it and this one finds it just passed. Within a few
    // samples of the cut the song keeps one cut per line: the same line is
    // not cut again, and a line passed uncut is cut at once.
    void keepOneCutPerLine (uint32_t countCarried) noexcept
    {
        const double samplesPerSlice = grid.samplesPerSlice;
        const double window = std::fmin (lineWindowSamples, samplesPerSlice / 4.0);
        const double lineAhead = (double) untilBoundary;
        const double linePassedAgo = samplesPerSlice - lineAhead;

        if (lineAhead <= window && (double) samplesSinceCut <= window)
        {
            const auto afterLine = untilBoundary + 1;
            const auto indexAfterLine = (uint32_t) ((writeIndex + (uint64_t) afterLine) % grid.ringLength);
            untilBoundary = afterLine + engine().samplesUntilBoundaryAt (indexAfterLine);
        }
        else if (linePassedAgo <= window && (double) countCarried <= window
                 && (double) samplesSinceCut > linePassedAgo + window)
        {
            untilBoundary = 0;
        }
    }

    // A new tempo moved the grid under the sounding voice while the song
    // went on: its slice was cut for the old grid and would end before the
    // next boundary of a slower one (silence until then) or be cut off at
    // full gain by a faster one. It plays on, or ends sooner, so that its
    // fade-out ends at that boundary.
    void endVoicesAtTheNextBoundaryOfANewGrid() noexcept
    {
        if (! followsQuarterNotes || ! recordingContinues || samplesPerBar == lastSamplesPerBar || untilBoundary == 0)
            return;

        const auto samples = (int32_t) untilBoundary;
        pool.forEachActive ([samples] (Voice& voice) { voice.endAfter (samples); });
    }

    // The trim in samples changes only with the trim or the sample rate.
    void countTrimSamples() noexcept
    {
        if (trimMs == trimCountedFor.trimMs && blockSampleRate == trimCountedFor.sampleRate)
            return;

        trimSamples = trimSamplesFor (trimMs, blockSampleRate);
        trimCountedFor = { trimMs, blockSampleRate };
    }

    // The count the last block left is the count at its next write position,
    // found sample by sample as within a block. Where this block starts at
    // that position on the same grid and trim it still holds, and counting
    // anew (an fmod) is the largest fixed cost of a short block.
    bool boundaryCountCarriesOn() const noexcept
    {
        return countLeft.valid
            && writeIndex == countLeft.writeIndex
            && trimSamples == countLeft.trimSamples
            && grid.samplesPerSlice == countLeft.samplesPerSlice
            && grid.ringLength == countLeft.ringLength;
    }

    // Records go below the ring length of the grid in force; the ring learns
    // how far, so that clearing touches no more than was written.
    bool layGrid() noexcept
    {
        if (! grid.lay (samplesPerBar, division, engine().slicesInRing(), ring.capacity()))
            return false;

        if (followsQuarterNotes)
            continueRecordingInto (grid.ringLength);
        ring.noteSpanInUse (grid.ringLength);
        return true;
    }

    // A slower tempo lengthens the ring beyond all it has held: that part
    // would play a bar of silence until the recording reaches it. It starts
    // as the recording carried on from the ring's start, as the bars the
    // slicer adds start as copies of its first.
    void continueRecordingInto (uint32_t ringLength) noexcept
    {
        uint32_t held = ring.spanWritten();
        if (held == 0)
            return;

        while (held < ringLength)
        {
            const uint32_t count = held < ringLength - held ? held : ringLength - held;
            ring.copyRange (0, held, count);
            held += count;
        }
    }

    void advanceWriteIndex() noexcept
    {
        if (++writeIndex >= grid.ringLength)
        {
            writeIndex = 0;
            recountBoundary = true;
        }

        if (recountBoundary)
        {
            untilBoundary = engine().samplesUntilBoundaryAt (writeIndex);
            recountBoundary = false;
        }
        else
        {
            --untilBoundary;
        }
    }

    void noteWhereTheBlockEnded (bool activeAtStart, bool activeAtEnd, int numSamples) noexcept
    {
        // A stopped block moves neither the recording nor the voices.
        if (! activeAtStart)
            return;

        countLeft = { activeAtEnd && ! recountBoundary, writeIndex, trimSamples, grid.samplesPerSlice, grid.ringLength };
        samplesSinceCut = lastCutInBlock >= 0 ? (uint64_t) (numSamples - lastCutInBlock)
                                              : samplesSinceCut + (uint64_t) numSamples;

        recordingContinues = activeAtEnd;
        lastSamplePosition = samplePosition;
        lastBlockLength = numSamples;
        nextWriteIndex = writeIndex;
        lastSamplesPerBar = samplesPerBar;
        lastRingLength = grid.ringLength;
    }

    // The write position is taken from the song position at every block, but
    // counted on from sample to sample within one, wrapping at the whole ring
    // length; when the ring is not a whole number of samples long the two part
    // by a sample at each pass. A voice that kept counting would then read one
    // position ahead of the recording, where the ring still holds what was
    // recorded a pass earlier. When the song simply went on, the voices move
    // with the recording; after a relocation or a new grid they keep their
    // positions until the next boundary.
    //
    // A capped ring is not such a slip: its counted position wraps at the cap
    // and the derived one at the bar line, so after every bar line the two
    // differ by the whole excess of the bar over the ring. There the voices
    // keep their positions, as at any other jump of the write position.
    //
    // Through a ramp the grid is laid anew at every block, and the write
    // position, the bar's phase times a ring length that changes, moves a
    // little against the count: the voices move with it too, so that a voice
    // that plays what is being recorded goes on doing so rather than falling
    // a whole ring behind (or ahead) at the block's start. A new tempo moves
    // it further; there the voices keep their positions.
    void keepVoicesWithTheRecording() noexcept
    {
        const bool ringCapped = (double) grid.ringLength < std::floor (grid.span);
        if (! recordingContinues || ringCapped || writeIndex == nextWriteIndex)
            return;

        // The shorter way round the ring.
        const int64_t ringLength = grid.ringLength;
        int64_t offset = floorModulo ((int64_t) writeIndex - (int64_t) nextWriteIndex, ringLength);
        if (offset > ringLength / 2)
            offset -= ringLength;

        if (! songWentOn (offset))
            return;

        pool.forEachActive ([offset] (Voice& voice) { voice.followRecording (offset); });
    }

    bool songWentOn (int64_t writeOffset) const noexcept
    {
        if (samplesPerBar != lastSamplesPerBar || grid.ringLength != lastRingLength)
            return followsQuarterNotes && (double) std::llabs (writeOffset) <= (double) grid.ringLength / rampDriftPerBlock;

        // The song's advance over the last block, rather than this position
        // against the last one plus the block: far beyond double's whole
        // numbers a host's position can stand still, which is no going on.
        return std::fabs ((samplePosition - lastSamplePosition) - lastBlockLength) < 0.5;
    }

    BypassTail tail;
    struct { int32_t trimMs; double sampleRate; } trimCountedFor { 0, std::numeric_limits<double>::quiet_NaN() };
    struct { bool valid; uint32_t writeIndex; int32_t trimSamples; double samplesPerSlice; uint32_t ringLength; } countLeft {};
    uint32_t untilBoundary = 0;   // samples from writeIndex to the next boundary
    int lastCutInBlock = -1;      // the sample of this block's latest boundary, or -1
    uint64_t samplesSinceCut = 0; // from the latest boundary to the next block's start
    static constexpr double lineWindowSamples = 64.0;
    // A ramp moves the write position by a small part of the ring per block.
    static constexpr double rampDriftPerBlock = 32.0;
    bool recountBoundary = false; // the grid moved: count again from the next sample

    // Where the last block that played left the recording.
    bool recordingContinues = false;
    double lastSamplePosition = 0.0;
    int lastBlockLength = 0;
    uint32_t nextWriteIndex = 0;
    double lastSamplesPerBar = 0.0;
    uint32_t lastRingLength = 0;
};

} // namespace tavrel
