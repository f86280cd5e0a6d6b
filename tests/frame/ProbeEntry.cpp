// A plug-in library around the probe processor, for what only a loaded
// library shows: its own message thread and its unloading, and, built with
// PROBE_OFFERS_EDITOR, its editor in a real window. Built with
// PROBE_MAKES_FORBIDDEN_CALLS, its block makes the call of ForbiddenCalls.h
// that its parameter 2 selects, from the library's own code, as a plug-in
// at fault would.
#include "JuceVSTWrapper.h"
#include "ProbeFilter.h"

#ifndef PROBE_OFFERS_EDITOR
 #define PROBE_OFFERS_EDITOR 0
#endif
#ifndef PROBE_MAKES_FORBIDDEN_CALLS
 #define PROBE_MAKES_FORBIDDEN_CALLS 0
#endif

#if PROBE_MAKES_FORBIDDEN_CALLS
 #include "ForbiddenCalls.h"
#endif

namespace
{
#if PROBE_MAKES_FORBIDDEN_CALLS
    class ForbiddenCallsProbe : public tavrel::test::ProbeFilter
    {
    public:
        ForbiddenCallsProbe() { tavrel::test::forbidden::waitables(); }

        void processBlock (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, bool accumulate,
                           juce::MidiBuffer& midi) override
        {
            ProbeFilter::processBlock (input, output, accumulate, midi);
            if (const auto* call = tavrel::test::forbidden::callFor (values[2]))
                call->make();
        }

    private:
        tavrel::test::forbidden::ConditionSignaller signaller;
    };

    std::unique_ptr<tavrel::AudioFilterBase> createProbe()
    {
        return std::make_unique<ForbiddenCallsProbe>();
    }
#else
    std::unique_ptr<tavrel::AudioFilterBase> createProbe()
    {
        return std::make_unique<tavrel::test::ProbeFilter> (nullptr, PROBE_OFFERS_EDITOR != 0);
    }
#endif

    const tavrel::vst::PluginIdentity probeIdentity {
        "Frame Probe",
        "Tavrel Software",
        tavrel::vst::fourCharCode ('P', 'r', 'T', 'v'),
        1000,
        createProbe
    };
}

TAVREL_VST_ENTRY_POINTS (probeIdentity)
