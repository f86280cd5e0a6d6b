// The VST3 and LV2 bundles in JUCE's own VST3 and LV2 hosts, played songs
// with a tempo change, a count-in and a DAW's ramp through a play head that
// follows the tempo map block by block, with the level-coded input of the
// entry point's song table. The cuts must fall on the host's 1/8-bar lines
// in every format as they do through the effect record.
#include "JuceHostedBundles.h"
#include "LooperParameters.h"
#include "MessageLoop.h"
#include "MorluneIdentity.h"
#include "SlicerParameters.h"
#include "SongScenarios.h"
#include "ZintrakIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{

using namespace tavrel::test;

// One row per hosted bundle. The references bind to the identity records, parameter tables and
// song settings, so each row stays tied to its plug-in's own table and settings.
struct FormatUnderTest
{
    // Names the test instance, both in gtest's printed parameter (PrintTo) and in the generated
    // test name.
    const char* label;
    Format format;
    const char* bundlePath;
    // Only its lv2Uri is read here: an LV2 bundle is found by that URI, while a VST3 bundle is
    // found by bundlePath.
    const tavrel::IdentityRecord& identity;
    // Indexed by the settings' parameter indices. The fullName of a row is matched against each
    // hosted parameter's name.
    const tavrel::ParameterInfo* table;
    const SongSettings& settings;
};

void PrintTo (const FormatUnderTest& bundle, std::ostream* out) { *out << bundle.label; }

const FormatUnderTest bundles[] = {
    { "ZintrakVST3", Format::vst3, ZINTRAK_VST3_PATH, tavrel::zintrakIdentity, tavrel::SlicerParameters::table, slicerForSongs },
    { "MorluneVST3", Format::vst3, MORLUNE_VST3_PATH, tavrel::morluneIdentity, tavrel::LooperParameters::table, looperForSongs },
    { "ZintrakLV2", Format::lv2, ZINTRAK_LV2_PATH, tavrel::zintrakIdentity, tavrel::SlicerParameters::table, slicerForSongs },
    { "MorluneLV2", Format::lv2, MORLUNE_LV2_PATH, tavrel::morluneIdentity, tavrel::LooperParameters::table, looperForSongs },
};

// The maximum block size given to the host at creation, in setPlayConfigDetails, and at every
// prepareToPlay, including the re-prepare after a suspend.
constexpr int largestBlock = 4097;
// The upper bound on the longest silence the report may find in the output.
constexpr int fadeLength = 440;

// What a host reports for the block being played: the song's report, as a
// DAW's play head gives it to the plug-in. Without quarter notes, seconds
// and samples alone.
class SongPlayHead : public juce::AudioPlayHead
{
public:
    // Built from the current report on each call. Seconds come from samples, so 88200 at 44100 Hz
    // gives 2 s. The bar count is floor(barStartQuarters / 4) in 4/4, so a bar starting at quarter
    // 8 is bar 2. Without valid quarters the ppq fields stay unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (report.bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples ((juce::int64) report.samplePosition);
        info.setTimeInSeconds (report.samplePosition / sampleRate);
        if (report.quartersValid)
        {
            info.setPpqPosition (report.quarters);
            info.setPpqPositionOfLastBarStart (report.barStartQuarters);
            info.setBarCount ((juce::int64) std::floor (report.barStartQuarters / 4.0));
        }
        info.setIsPlaying (report.playing);
        return info;
    }

    // Replaced by play for each block, and reset to a default report by playStopped.
    Report report;
    double sampleRate = 44100.0;
};

class FormatTempo : public ::testing::TestWithParam<FormatUnderTest>
{
protected:
    // The assertion fails the test unless exactly one description is found, so a missing or
    // doubled plug-in never reaches load.
    void SetUp() override
    {
        const auto& bundle = GetParam();
        const auto found = formats.find (bundle.format, bundle.bundlePath, bundle.identity.lv2Uri);
        ASSERT_EQ (found.size(), 1) << bundle.bundlePath;
        description = *found[0];
    }

    // The play head and bus layout are set before prepareToPlay, so the plug-in has both from its
    // first block. Returns null when the host cannot create the instance.
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate)
    {
        juce::String error;
        auto instance = formats[GetParam().format].createInstanceFromDescription (description, sampleRate, largestBlock, error);
        if (instance == nullptr)
            return nullptr;
        playHead.sampleRate = sampleRate;
        instance->setPlayHead (&playHead);
        instance->setPlayConfigDetails (2, 2, sampleRate, largestBlock);
        instance->prepareToPlay (sampleRate, largestBlock);
        return instance;
    }

    // The settings by the parameters' full names (JUCE's LV2 host has an
    // order of its own), then stopped blocks and message loop turns until the
    // host reads them back: LV2 writes travel with blocks, and the writes the
    // mode's group makes reach the host from the plug-in's message thread.
    bool applySettings (juce::AudioPluginInstance& instance)
    {
        const auto& bundle = GetParam();
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> written;
        // Matches by full name and skips the bypass parameter. A name matched twice or not at all
        // leaves the written count different from the settings, and the method returns false.
        for (const auto& [index, value] : bundle.settings.parameters)
            for (auto* p : instance.getParameters())
                if (p != instance.getBypassParameter() && p->getName (100) == bundle.table[index].fullName)
                {
                    p->setValueNotifyingHost (value);
                    written.emplace_back (p, value);
                }
        if (written.size() != bundle.settings.parameters.size())
            return false;

        const auto allRead = [&]
        {
            for (const auto& [p, value] : written)
                if (std::abs (p->getValue() - value) > 1.0e-4f)
                    return false;
            return true;
        };
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // Needs five passes in a row in which every value reads back within 1e-4. Any mismatch
        // resets the count to zero, and after 10 s the method gives up with false.
        for (int settled = 0; settled < 5;)
        {
            // Each pass plays one silent stopped block, then turns the message loop for about 40
            // ms.
            playStopped (instance);
            const auto until = juce::Time::getMillisecondCounter() + 40;
            runMessageLoopUntil ([until] { return juce::Time::getMillisecondCounter() > until; }, 200);
            settled = allRead() ? settled + 1 : 0;
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
        }
        return true;
    }

    void playStopped (juce::AudioPluginInstance& instance)
    {
        playHead.report = {};
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        instance.processBlock (block, midi);
    }

    std::vector<float> play (juce::AudioPluginInstance& instance, const std::vector<HostBlock>& blocks,
                             const PlayedSong& song)
    {
        std::vector<float> output;
        output.reserve (song.input.size());
        juce::MidiBuffer midi;
        for (const auto& block : blocks)
        {
            // Mimics a host's suspend and resume: resources are released and the instance is
            // prepared again at the same rate and maximum block size.
            if (block.suspendBefore)
            {
                instance.releaseResources();
                instance.prepareToPlay (playHead.sampleRate, largestBlock);
            }
            playHead.report = block.report;
            juce::AudioBuffer<float> buffer (2, block.length);
            // The number of samples already played, so each block takes its input from the song at
            // that sample. Both channels get the same input, and only the left output is kept.
            const size_t first = output.size();
            for (int c = 0; c < 2; ++c)
                std::copy_n (song.input.begin() + (std::ptrdiff_t) first, block.length, buffer.getWritePointer (c));
            instance.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block.length);
        }
        return output;
    }

    JuceFormats formats;
    juce::PluginDescription description;
    SongPlayHead playHead;
};

TEST_P (FormatTempo, CutsFallOnTheHostsLinesThroughTempoChangesRampsAndCountIns)
{
    const auto& settings = GetParam().settings;
    for (const auto& scenario : songsForEveryFormat())
    {
        // The looper only plays scenarios marked as judged for it.
        if (settings.isLooper && ! scenario.looperJudged)
            continue;

        const TempoMap map (scenario.tempoMap, scenario.sampleRate);
        // Each scenario is played with two block-size schemes. A fresh instance for each scheme
        // keeps state from carrying over between passes.
        for (const auto& sizes : { BlockSizes { 512 }, BlockSizes { 0, 7 } })
        {
            auto instance = load (scenario.sampleRate);
            ASSERT_NE (instance, nullptr) << GetParam().bundlePath;
            ASSERT_TRUE (applySettings (*instance)) << "the host never read the settings back";

            const auto blocks = blocksOf (map, scenario.script, sizes, scenario.reporting);
            const auto song = songOf (map, blocks);
            const auto output = play (*instance, blocks, song);
            // Released before the instance is destroyed at the end of the loop body.
            instance->releaseResources();

            const auto report = cutsAgainstLines (song, output, scenario.tolerance, settings.lineQuarters,
                                                  settings.strayCutsCount, settings.zeroBeforeSlice);
            std::printf ("%s, %s, blocks of %s: %s\n", GetParam().label, scenario.name, sizes.name().c_str(),
                         report.summary().c_str());
            EXPECT_TRUE (report.inStep (scenario.tolerance))
                << scenario.name << ", blocks of " << sizes.name() << ": " << report.summary();
            // Requires more than 20 lines, so a song that reaches too few lines cannot pass the
            // other checks trivially.
            EXPECT_GT (report.lines, 20) << scenario.name;
            EXPECT_LE (report.longestSilence, fadeLength) << scenario.name << ", blocks of " << sizes.name();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, FormatTempo, ::testing::ValuesIn (bundles),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Created after gtest parses its arguments and kept alive across all tests. DeletedAtShutdown
    // objects are then deleted while JUCE is still initialised.
    const juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
