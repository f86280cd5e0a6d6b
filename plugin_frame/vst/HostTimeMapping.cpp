/*
 * Translates a host time record into a HostPositionInfo. Each field is taken only when the
 * record's flag says it is valid; otherwise it keeps the default of a freshly made
 * HostPositionInfo. The result is built in a local and copied out at the end, so a record refused
 * at the start leaves info as it was.
 */
#include "HostTimeMapping.h"

namespace tavrel::vst
{

namespace
{
    // Frames per second of the SMPTE frame-rate codes 0 to 6; the edit origin
    // of a later code is not known and counts as 0.
    double framesPerSecondOf (int32_t frameRateCode) noexcept
    {
        static constexpr double table[] = { 24.0, 25.0, 30.0, 30.0, 30.0, 30.0, 1.0 };
        return frameRateCode >= 0 && frameRateCode < 7 ? table[frameRateCode] : 0.0;
    }

    bool has (const VstTimeInfo& record, int32_t bit) noexcept { return (record.flags & bit) != 0; }
}

bool positionInfoFromTimeRecord (const VstTimeInfo* record, HostPositionInfo& info) noexcept
{
    // Written as "not greater than zero", so a NaN sample rate is refused too and the division
    // below never divides by zero.
    if (record == nullptr || ! (record->sampleRate > 0.0))
        return false;

    const HostPositionInfo defaults;
    HostPositionInfo filled;

    filled.bpmValid = has (*record, kVstTempoValid);
    filled.bpm = filled.bpmValid ? record->tempo : defaults.bpm;

    if (has (*record, kVstTimeSigValid))
    {
        filled.timeSigNumerator = record->timeSigNumerator;
        filled.timeSigDenominator = record->timeSigDenominator;
    }

    // For example, samplePos 96000 at 48000 Hz gives 2.0 seconds.
    filled.timeInSeconds = record->samplePos / record->sampleRate;
    filled.ppqPositionValid = has (*record, kVstPpqPosValid);
    filled.ppqPosition = filled.ppqPositionValid ? record->ppqPos : defaults.ppqPosition;
    filled.ppqPositionOfLastBarStartValid = has (*record, kVstBarsValid);
    filled.ppqPositionOfLastBarStart = filled.ppqPositionOfLastBarStartValid ? record->barStartPos
                                                                             : defaults.ppqPositionOfLastBarStart;

    if (has (*record, kVstSmpteValid))
    {
        const double framesPerSecond = framesPerSecondOf (record->smpteFrameRate);
        // The offset counts eightieths of a frame: 4000 at 25 frames per second gives 4000 / 2000
        // = 2.0 seconds.
        filled.editOriginTime = framesPerSecond > 0.0 ? record->smpteOffset / (framesPerSecond * 80.0) : 0.0;
        filled.frameRate = record->smpteFrameRate;
    }

    filled.isRecording = has (*record, kVstTransportRecording);
    // A recording host counts as playing even without the playing flag.
    filled.isPlaying = has (*record, kVstTransportPlaying) || filled.isRecording;

    info = filled;
    return true;
}

} // namespace tavrel::vst
