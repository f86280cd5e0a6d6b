#pragma once

// JUCE's own VST3 and LV2 hosting as the format tests use it: finding one of
// the built bundles and making instances of it. The including test defines
// ZINTRAK_LV2_PATH and MORLUNE_LV2_PATH, the LV2 bundles it may look for.
#include <juce_audio_processors/juce_audio_processors.h>

namespace tavrel::test
{

enum class Format { vst3, lv2 };

// A folder holding only the LV2 bundles, as an LV2 path entry (the build's
// plug-in folder holds the other formats too); made at the first call,
// removed when the test program ends.
inline juce::File lv2OnlyFolder()
{
    struct Folder
    {
        Folder()
        {
            made.createDirectory();
            for (const auto* path : { ZINTRAK_LV2_PATH, MORLUNE_LV2_PATH })
                juce::File (path).createSymbolicLink (made.getChildFile (juce::File (path).getFileName()), true);
        }
        ~Folder() { made.deleteRecursively (false); }

        const juce::File made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("tavrel-lv2-", "", false);
    };
    static const Folder folder;
    return folder.made;
}

// Both of JUCE's plug-in formats, one of them picked by a test's Format.
struct JuceFormats
{
    juce::AudioPluginFormat& operator[] (Format format)
    {
        return format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3)
                                      : static_cast<juce::AudioPluginFormat&> (lv2);
    }

    // What the host finds: the plug-in in a VST3 bundle, or the LV2 plug-in
    // of that URI among the LV2 bundles.
    juce::OwnedArray<juce::PluginDescription> find (Format format, const char* vst3Bundle, const char* lv2Uri)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (format == Format::vst3)
        {
            vst3.findAllTypesForFile (found, vst3Bundle);
        }
        else
        {
            lv2.searchPathsForPlugins (juce::FileSearchPath (lv2OnlyFolder().getFullPathName()), false, false);
            lv2.findAllTypesForFile (found, lv2Uri);
        }
        return found;
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};

} // namespace tavrel::test
