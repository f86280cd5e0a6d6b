#pragma once

#include <cmath>

namespace tavrel::test
{

// The literal models' song position in samples, written from the rule rather
// than taken from the engines: an unusable position is 0, one before the song
// start stays negative, and one within a millionth of a sample of a whole
// number is that number.
inline double referenceSongPositionInSamples (double seconds, double rate)
{
    const double samples = seconds * rate;
    if (std::isnan (samples) || std::isinf (samples))
        return 0.0;
    const double nearest = std::nearbyint (samples);
    return std::fabs (samples - nearest) < 1.0e-6 ? nearest : samples;
}

// A song position's place in a span of the grid: the position modulo the span,
// in [0, span) before the song start as after it.
inline double positionInSpan (double position, double span)
{
    const double place = std::fmod (position, span);
    if (place >= 0.0)
        return place;
    return place + span < span ? place + span : 0.0;
}

} // namespace tavrel::test
