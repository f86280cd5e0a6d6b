#include "ParameterState.h"

#include "SettingsChunk.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace tavrel
{

const char* const settingsElementName = "QVPLUGINSETTINGS";

juce::String parameterAttributeName (int index)
{
    return "QVParam" + juce::String (index);
}

namespace
{
    // A stored value beyond the float range becomes an infinity rather than
    // an undefined conversion; the parameter write decides what that means.
    float narrowToFloat (double value) noexcept
    {
        if (std::isfinite (value) && std::fabs (value) > (double) FLT_MAX)
            return value > 0.0 ? HUGE_VALF : -HUGE_VALF;
        return (float) value;
    }
}

void saveParameterState (AudioFilterBase& processor, juce::MemoryBlock& destData)
{
    juce::XmlElement element (settingsElementName);

    for (int i = 0; i < processor.getNumParameters(); ++i)
        setValueAttribute (element, parameterAttributeName (i), (double) processor.getParameter (i));

    writeSettingsChunk (element, destData);
}

bool restoreParameterState (AudioFilterBase& processor, ChangeAnnouncer& changes,
                            const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return false;

    const auto element = readSettingsChunk (data, (size_t) sizeInBytes);
    if (element == nullptr || ! hasNameIgnoringCase (*element, settingsElementName))
        return false;

    // Every stored value is read before any is written: a read that fails
    // (out of memory, say) leaves the settings as they were, never half
    // restored. Then every parameter is written in order, the stored value
    // or, where there is none, its value at that moment (earlier writes may
    // have moved it): the radio group comes out consistent whatever the chunk
    // holds. A stored "nan" says nothing and counts as missing (the parameter
    // write would ignore it and leave the group unsettled).
    const double missing = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> stored;
    stored.reserve ((size_t) processor.getNumParameters());
    for (int i = 0; i < processor.getNumParameters(); ++i)
        stored.push_back (getValueAttribute (*element, parameterAttributeName (i), missing));

    for (int i = 0; i < (int) stored.size(); ++i)
    {
        const double value = stored[(size_t) i];
        processor.setParameter (i, std::isnan (value) ? processor.getParameter (i) : narrowToFloat (value));
    }

    changes.announce();
    return true;
}

} // namespace tavrel
