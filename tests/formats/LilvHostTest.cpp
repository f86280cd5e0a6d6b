// The LV2 bundles in a host of our own built on lilv, Debian's LV2 library
// (the one most Linux LV2 hosts read plug-ins with): it finds each plug-in
// from its bundle's metadata, instantiates it with the features the metadata
// requires, connects every port and runs blocks with its own atom messages,
// nothing of JUCE on the host's side. Debian's lv2apply would be the ready
// tool for the stopped-transport render, but it refuses plug-ins with atom
// ports, and these carry their parameters and the host's transport on one.
//
// Without a time position the plug-ins play as a stopped VST 2.4 transport
// makes the VST 2.4 build play; with one, as the VST 2.4 build plays the same
// input at the same tempo.
#include "AddressSpace.h"
#include "LooperParameters.h"
#include "ShownTexts.h"
#include "SongScenarios.h"
#include "MorluneIdentity.h"
#include "SlicerParameters.h"
#include "Vst2Reference.h"
#include "ZintrakIdentity.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using tavrel::IdentityRecord;
using tavrel::ParameterInfo;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int largestBlock = 4097;
constexpr double bpm = 120.0;

struct Bundle
{
    const char* label;
    const char* bundlePath;
    const char* vst2Path;
    const IdentityRecord& identity;
    const ParameterInfo* table;
    int parameterCount;
    const char* classLabel; // the class besides lv2:Plugin, as lilv names it
    const std::vector<tavrel::test::ShownText>& texts;
};

void PrintTo (const Bundle& bundle, std::ostream* out) { *out << bundle.label; }

const Bundle bundles[] = {
    { "Zintrak", ZINTRAK_LV2_PATH, ZINTRAK_VST2_PATH, tavrel::zintrakIdentity, tavrel::SlicerParameters::table,
      tavrel::SlicerParameters::count, "Delay Plugin", tavrel::test::zintrakTexts },
    { "Morlune", MORLUNE_LV2_PATH, MORLUNE_VST2_PATH, tavrel::morluneIdentity, tavrel::LooperParameters::table,
      tavrel::LooperParameters::count, "Delay Plugin", tavrel::test::morluneTexts },
};

//==============================================================================
// The host's URI map, the one feature every plug-in asks for.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    }

    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& all = static_cast<UridMap*> (handle)->uris;
        return urid >= 1 && urid <= all.size() ? all[urid - 1].c_str() : nullptr;
    }

    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData { this, mapUri };
    LV2_URID_Unmap unmapData { this, unmapUrid };
};

// An atom sequence buffer, aligned as atoms must be.
struct SequenceBuffer
{
    static constexpr size_t bytes = 65536;
    std::unique_ptr<uint64_t[]> storage { new uint64_t[bytes / sizeof (uint64_t)] {} };
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.get()); }
};

//==============================================================================
// One plug-in, found and run as a lilv host does.
class HostedLv2Plugin
{
public:
    explicit HostedLv2Plugin (const Bundle& bundle, double sampleRateToRun = sampleRate)
        : world (lilv_world_new()), rate ((float) sampleRateToRun)
    {
        // The LV2 vocabularies installed on the system (for the class
        // names), then the bundle itself.
        lilv_world_load_all (world);
        LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, (std::string (bundle.bundlePath) + "/").c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        LilvNode* uri = lilv_new_uri (world, bundle.identity.lv2Uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~HostedLv2Plugin()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    HostedLv2Plugin (const HostedLv2Plugin&) = delete;
    HostedLv2Plugin& operator= (const HostedLv2Plugin&) = delete;

    const LilvPlugin* description() const { return plugin; }
    LilvWorld* lilvWorld() const { return world; }

    // Instantiates with the features the metadata requires and connects every
    // port; false when the plug-in refuses.
    bool start()
    {
        features = { { LV2_URID__map, urids.mapFeature() },
                     { LV2_URID__unmap, urids.unmapFeature() },
                     { LV2_OPTIONS__options, options() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        featureList.clear();
        for (auto& feature : features)
            featureList.push_back (&feature);
        featureList.push_back (nullptr);

        lv2_atom_forge_init (&forge, urids.mapFeature());
        instance = instantiateAnother();
        return instance != nullptr;
    }

    // An instance with the features start() set up, connected to this
    // host's buffers and activated, as a host that opens the plug-in many
    // times makes them; null when the plug-in refuses. The caller frees it.
    LilvInstance* instantiateAnother()
    {
        LilvInstance* made = lilv_plugin_instantiate (plugin, (double) rate, featureList.data());
        if (made == nullptr)
            return nullptr;

        connect (made, "audio_in_1", inLeft.data());
        connect (made, "audio_in_2", inRight.data());
        connect (made, "audio_out_1", outLeft.data());
        connect (made, "audio_out_2", outRight.data());
        connect (made, "in", input.sequence());
        connect (made, "out", output.sequence());
        connect (made, "latency", &latency);
        connect (made, "freeWheeling", &freeWheeling);
        connect (made, "enabled", &enabled);
        lilv_instance_activate (made);
        return made;
    }

    // A parameter write, sent with the next block as a patch:Set of the
    // parameter's URI, as LV2 hosts send them.
    void write (const std::string& parameterUri, float value) { pendingWrites.emplace_back (parameterUri, value); }

    // One block of the stereo signal from `start`; with a time position of
    // the song at that sample when `playing`, with none otherwise.
    void run (const float* left, const float* right, bool playing, int64_t songSample)
    {
        runInstance (instance, left, right, playing, songSample);
    }

    // The same for an instance of instantiateAnother().
    void runInstance (LilvInstance* which, const float* left, const float* right, bool playing, int64_t songSample)
    {
        tavrel::test::Report position;
        position.samplePosition = (double) songSample;
        position.quarters = (double) songSample / sampleRate * bpm / 60.0;
        position.barStartQuarters = 4.0 * std::floor (position.quarters / 4.0);
        position.bpm = bpm;
        position.playing = true;
        runWith (which, left, right, blockSize, playing ? &position : nullptr);
    }

    // How the host sends its time positions. With the song's beat, or (as
    // Ardour does) with the bar and the beat within it alone; in every
    // block, or (as LV2's time extension allows) only in a block where the
    // song is not where the last block would have taken it at its tempo: a
    // start, a stop, a jump, a new tempo, quarter notes a hundredth of a
    // beat off, a rule of Ardour's own code.
    bool sendSongBeat = true;
    bool sendOnlyOnChange = false;
    // Quarter notes rounded down to ticks of 1/1920, as a DAW counts them;
    // the beat within the bar then goes as a float, as Ardour sends it.
    bool sendTicks = false;

    // A block of any length with the host's report of the song there as its
    // time position.
    void runSong (const float* left, const float* right, int frames, const tavrel::test::Report& position)
    {
        const bool send = ! sendOnlyOnChange || songMovedUnforeseen (position);
        runWith (instance, left, right, frames, send ? &position : nullptr);

        const double speed = position.playing ? 1.0 : 0.0;
        expected = { position.samplePosition + speed * frames,
                     position.quarters + speed * frames * position.bpm / (60.0 * (double) rate), speed, position.bpm };
    }

    const std::vector<float>& left() const { return outLeft; }
    const std::vector<float>& right() const { return outRight; }

private:
    bool songMovedUnforeseen (const tavrel::test::Report& position) const
    {
        return position.samplePosition != expected.sample || (position.playing ? 1.0 : 0.0) != expected.speed
            || std::rint (100.0 * position.quarters) != std::rint (100.0 * expected.quarters) || position.bpm != expected.bpm;
    }

    struct { double sample, quarters, speed, bpm; } expected { -1.0, 0.0, -1.0, 0.0 };

    void runWith (LilvInstance* which, const float* left, const float* right, int frames,
                  const tavrel::test::Report* position)
    {
        std::copy_n (left, frames, inLeft.begin());
        std::copy_n (right, frames, inRight.begin());
        fillInput (position);

        auto* out = output.sequence();
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (SequenceBuffer::bytes - sizeof (LV2_Atom));

        lilv_instance_run (which, (uint32_t) frames);
    }

    void connect (LilvInstance* which, const char* symbol, void* data)
    {
        LilvNode* name = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        ASSERT_NE (port, nullptr) << "no port " << symbol;
        lilv_instance_connect_port (which, lilv_port_get_index (plugin, port), data);
    }

    LV2_Options_Option* options()
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        const auto floatType = urids.map (LV2_ATOM__Float);
        optionList = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        return optionList.data();
    }

    // The host's time position as LV2 hosts send it: the song's frame, bar
    // and beats (in quarter notes here, the song being in 4/4), tempo and
    // speed; without the beats when the host has none (seconds only). None
    // at all when there is no transport.
    void fillInput (const tavrel::test::Report* position)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.storage.get()), SequenceBuffer::bytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (position != nullptr)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, position->playing ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, (int64_t) position->samplePosition);
            if (position->quartersValid)
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
                lv2_atom_forge_long (&forge, (int64_t) std::floor (position->barStartQuarters / 4.0));
                const double quarters = sendTicks ? std::floor (position->quarters * 1920.0) / 1920.0 : position->quarters;
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
                lv2_atom_forge_float (&forge, (float) (quarters - position->barStartQuarters));
                if (sendSongBeat)
                {
                    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
                    lv2_atom_forge_double (&forge, position->quarters);
                }
            }
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, (float) position->bpm);
            lv2_atom_forge_pop (&forge, &object);
        }

        for (const auto& [parameterUri, value] : pendingWrites)
        {
            LV2_Atom_Forge_Frame set;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &set, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (parameterUri.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &set);
        }
        pendingWrites.clear();

        lv2_atom_forge_pop (&forge, &sequence);
    }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    UridMap urids;
    float rate;
    int32_t maxBlock = largestBlock, nominalBlock = blockSize, minBlock = 1;
    std::vector<LV2_Options_Option> optionList;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LV2_Atom_Forge forge {};

    std::vector<float> inLeft = std::vector<float> (largestBlock), inRight = std::vector<float> (largestBlock);
    std::vector<float> outLeft = std::vector<float> (largestBlock), outRight = std::vector<float> (largestBlock);
    SequenceBuffer input, output;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<std::pair<std::string, float>> pendingWrites;
};

// Distinct values at every sample, so a replayed slice shows where it came from.
std::vector<float> ramp (int length, int period, float sign)
{
    std::vector<float> signal ((size_t) length);
    for (int i = 0; i < length; ++i)
        signal[(size_t) i] = sign * (float) ((i % period) + 1) / (float) period;
    return signal;
}

std::string parameterUri (const Bundle& bundle, int index)
{
    return std::string (bundle.identity.lv2Uri) + ":" + bundle.table[index].id;
}

std::set<std::string> nodeStrings (LilvNodes* nodes)
{
    std::set<std::string> strings;
    LILV_FOREACH (nodes, i, nodes)
        strings.insert (lilv_node_as_string (lilv_nodes_get (nodes, i)));
    lilv_nodes_free (nodes);
    return strings;
}

class LilvHost : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        // lilv_world_load_all reads the system's LV2 folders for the
        // vocabularies; the plug-ins come from their bundles alone.
        setenv ("LV2_PATH", "/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2", 1);
    }

    // Both builds through the same blocks: the first ones stopped (the first
    // carries the mode write), the rest playing or not. The stopped blocks
    // are spaced out so that each plug-in's hidden listener has announced
    // the radio group before the music starts: its writes pass the processor
    // through Bypass for a moment, and a slice boundary there would play one
    // slice in Bypass, at a moment each build picks on its own.
    struct Comparison
    {
        int differing = -1; // samples where the two builds differ
        int wet = 0;        // samples where the output is not the input
    };

    Comparison compare (bool playing, int blocks, int modeToggle)
    {
        const auto& bundle = GetParam();
        HostedLv2Plugin lv2 (bundle);
        tavrel::test::Vst2Reference vst2 (bundle.vst2Path, sampleRate, blockSize);
        EXPECT_TRUE (vst2.isLoaded());
        EXPECT_NE (lv2.description(), nullptr);
        if (lv2.description() == nullptr || ! vst2.isLoaded() || ! lv2.start())
            return {};

        if (modeToggle >= 0)
        {
            lv2.write (parameterUri (bundle, modeToggle), 1.0f);
            vst2.setParameter (modeToggle, 1.0f);
        }

        const auto left = ramp (blocks * blockSize, 8192, 1.0f), right = ramp (blocks * blockSize, 4096, -1.0f);
        Comparison result { 0, 0 };
        constexpr int stoppedBlocks = 3;
        for (int b = 0; b < blocks; ++b)
        {
            const int64_t start = (int64_t) b * blockSize;
            const bool blockPlays = playing && b >= stoppedBlocks;
            if (b > 0 && b < stoppedBlocks)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            lv2.run (left.data() + start, right.data() + start, blockPlays, start);
            vst2.run (left.data() + start, right.data() + start, bpm, blockPlays, start);
            for (size_t i = 0; i < (size_t) blockSize; ++i)
            {
                result.differing += (lv2.left()[i] != vst2.left()[i]) + (lv2.right()[i] != vst2.right()[i]);
                result.wet += lv2.left()[i] != left[(size_t) start + i];
            }
        }
        return result;
    }
};

TEST_P (LilvHost, ReadsTheMetadataAsLinuxHostsDo)
{
    const auto& bundle = GetParam();
    HostedLv2Plugin lv2 (bundle);
    const auto* plugin = lv2.description();
    ASSERT_NE (plugin, nullptr) << bundle.identity.lv2Uri << " not found in " << bundle.bundlePath;
    auto* world = lv2.lilvWorld();

    LilvNode* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), bundle.identity.effectName);
    lilv_node_free (name);
    LilvNode* author = lilv_plugin_get_author_name (plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), bundle.identity.vendor);
    lilv_node_free (author);
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_label (lilv_plugin_get_class (plugin))), bundle.classLabel);

    // Stereo in, stereo out, no MIDI.
    LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* inputs = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* outputs = lilv_new_uri (world, LV2_CORE__OutputPort);
    LilvNode* midi = lilv_new_uri (world, "http://lv2plug.in/ns/ext/midi#MidiEvent");
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, inputs, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, outputs, nullptr), 2u);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        EXPECT_FALSE (lilv_port_supports_event (plugin, lilv_plugin_get_port_by_index (plugin, i), midi)) << "port " << i;
    for (auto* node : { audio, inputs, outputs, midi })
        lilv_node_free (node);

    // Every parameter of the table, by its stable id, writable and readable.
    std::set<std::string> expected;
    for (int i = 0; i < bundle.parameterCount; ++i)
        expected.insert (parameterUri (bundle, i));
    for (const char* property : { LV2_PATCH__writable, LV2_PATCH__readable })
    {
        LilvNode* predicate = lilv_new_uri (world, property);
        EXPECT_EQ (nodeStrings (lilv_plugin_get_value (plugin, predicate)), expected) << property;
        lilv_node_free (predicate);
    }

    // And this host can give it everything it requires.
    EXPECT_TRUE (lv2.start()) << "the plug-in refused the features its metadata requires";
}

// Each parameter as LV2 describes a plug-in's property: a float from 0 to 1
// with the table's default, and for a toggle or a choice a scale point at
// each of its positions, labelled with the text users read for it; a continuous
// parameter has none. (Toggles and choices carry no lv2:toggled or
// lv2:enumeration, which LV2 defines for ports: lv2_validate_test holds the
// metadata to LV2's own vocabularies.)
TEST_P (LilvHost, DescribesEachParameterByItsRangeAndLabelledPositions)
{
    const auto& bundle = GetParam();
    HostedLv2Plugin lv2 (bundle);
    ASSERT_NE (lv2.description(), nullptr);
    auto* world = lv2.lilvWorld();
    // lilv reads a plug-in's own files (dsp.ttl) at the first question about it.
    lilv_node_free (lilv_plugin_get_name (lv2.description()));

    const auto uri = [world] (const char* text) { return lilv_new_uri (world, text); };
    LilvNode* range = uri ("http://www.w3.org/2000/01/rdf-schema#range");
    LilvNode* label = uri ("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* value = uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNode* minimum = uri (LV2_CORE__minimum);
    LilvNode* maximum = uri (LV2_CORE__maximum);
    LilvNode* defaultValue = uri (LV2_CORE__default);
    LilvNode* scalePoint = uri (LV2_CORE__scalePoint);

    for (int i = 0; i < bundle.parameterCount; ++i)
    {
        const auto& info = bundle.table[i];
        SCOPED_TRACE (info.fullName);
        LilvNode* property = uri (parameterUri (bundle, i).c_str());
        const auto number = [&] (const LilvNode* predicate)
        {
            LilvNode* node = lilv_world_get (world, property, predicate, nullptr);
            const float result = node != nullptr ? lilv_node_as_float (node) : NAN;
            lilv_node_free (node);
            return result;
        };

        EXPECT_EQ (nodeStrings (lilv_world_find_nodes (world, property, range, nullptr)),
                   std::set<std::string> { LV2_ATOM__Float });
        EXPECT_EQ (number (minimum), 0.0f);
        EXPECT_EQ (number (maximum), 1.0f);
        EXPECT_NEAR (number (defaultValue), info.defaultValue, 1.0e-6); // six digits in the metadata

        std::map<float, std::string> points;
        LilvNodes* found = lilv_world_find_nodes (world, property, scalePoint, nullptr);
        LILV_FOREACH (nodes, p, found)
        {
            const LilvNode* point = lilv_nodes_get (found, p);
            LilvNode* pointLabel = lilv_world_get (world, point, label, nullptr);
            LilvNode* pointValue = lilv_world_get (world, point, value, nullptr);
            ASSERT_TRUE (pointLabel != nullptr && pointValue != nullptr) << "a scale point without label or value";
            points[lilv_node_as_float (pointValue)] = lilv_node_as_string (pointLabel);
            lilv_node_free (pointLabel);
            lilv_node_free (pointValue);
        }
        lilv_nodes_free (found);

        std::map<float, std::string> expected;
        for (const auto& row : bundle.texts)
            if (row.index == i && info.kind != ParameterInfo::Kind::continuous)
                expected[row.value] = row.text;
        ASSERT_EQ ((int) points.size(), info.positions());
        ASSERT_EQ (points.size(), expected.size());
        for (auto point = points.begin(), want = expected.begin(); point != points.end(); ++point, ++want)
        {
            EXPECT_NEAR (point->first, want->first, 1.0e-6);
            EXPECT_EQ (point->second, want->second) << "at " << want->first;
        }
        lilv_node_free (property);
    }

    for (auto* node : { range, label, value, minimum, maximum, defaultValue, scalePoint })
        lilv_node_free (node);
}

// No time position: the stopped transport, in bypass and in a wet mode.
TEST_P (LilvHost, WithoutATimePositionPlaysAsAStoppedTransport)
{
    const auto bypass = compare (false, 40, -1);
    EXPECT_EQ (bypass.differing, 0) << "in bypass";
    EXPECT_EQ (bypass.wet, 440) << "bypass passes the input once its 440-sample tail has played";

    const auto wetMode = compare (false, 40, 1);
    EXPECT_EQ (wetMode.differing, 0) << "in the first wet mode";
    EXPECT_GT (wetMode.wet, 0) << "a wet mode with the transport stopped is silent";
}

// A time position at 120 BPM, playing: the slicer's "Backwards", the
// looper's "Loop", as the VST 2.4 build plays them.
TEST_P (LilvHost, WithATimePositionPlaysAModeAsTheVst2BuildDoes)
{
    const auto playing = compare (true, 400, 1);
    EXPECT_EQ (playing.differing, 0);
    EXPECT_GT (playing.wet, 0) << "the mode changed nothing";
}

// Songs with a tempo change, a count-in, a DAW's ramp and no quarter notes,
// sent as the time positions LV2 hosts send: in every block with the song's
// beat; with the bar and the beat within it, as Ardour sends them; and only
// where the song moved otherwise than its tempo says. The cuts fall on the
// host's 1/8-bar lines as they do through the VST 2.4 entry point. (Through
// a ramp reported at its starting tempo, a host that sends positions only
// when they are a hundredth of a beat off leaves the plug-in nothing but
// that tempo in between: those songs are not judged so.)
TEST_P (LilvHost, CutsFallOnTheHostsLinesThroughTempoChangesRampsAndCountIns)
{
    using namespace tavrel::test;
    const auto& bundle = GetParam();
    const auto& settings = bundle.identity.lv2Uri == tavrel::zintrakIdentity.lv2Uri ? slicerForSongs : looperForSongs;

    for (const auto& scenario : songsForEveryFormat())
    {
        if (settings.isLooper && ! scenario.looperJudged)
            continue;

        const TempoMap map (scenario.tempoMap, scenario.sampleRate);
        struct Sending
        {
            BlockSizes sizes;
            bool songBeat, onlyOnChange, ticks;
            const char* name;
        };
        for (const auto& sending : { Sending { { 512 }, true, false, false, "the song's beat every block" },
                                     Sending { { 0, 7 }, true, false, false, "the song's beat every block" },
                                     Sending { { 1024 }, false, false, false, "bar and beat every block" },
                                     Sending { { 1024 }, false, false, true, "bar and beat in ticks every block" },
                                     Sending { { 1024 }, false, true, false, "bar and beat where the song moved otherwise" } })
        {
            if ((sending.onlyOnChange || sending.ticks) && scenario.reporting == Reporting::tempoOfPoint)
                continue;
            const auto& sizes = sending.sizes;
            HostedLv2Plugin lv2 (bundle, scenario.sampleRate);
            ASSERT_TRUE (lv2.description() != nullptr && lv2.start());
            lv2.sendSongBeat = sending.songBeat;
            lv2.sendOnlyOnChange = sending.onlyOnChange;
            lv2.sendTicks = sending.ticks;
            const auto what = std::string (scenario.name) + ", blocks of " + sizes.name()
                            + ", " + sending.name;

            // The settings, then stopped blocks spaced out so that the
            // writes the mode's group makes have reached the processor.
            for (const auto& [index, value] : settings.parameters)
                lv2.write (parameterUri (bundle, index), value);
            const std::vector<float> silence (blockSize, 0.0f);
            for (int b = 0; b < 4; ++b)
            {
                lv2.runSong (silence.data(), silence.data(), blockSize, Report {});
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            const auto blocks = blocksOf (map, scenario.script, sizes, scenario.reporting);
            const auto song = songOf (map, blocks);
            std::vector<float> output;
            for (const auto& block : blocks)
            {
                const auto* in = song.input.data() + output.size();
                lv2.runSong (in, in, block.length, block.report);
                output.insert (output.end(), lv2.left().begin(), lv2.left().begin() + block.length);
            }

            // A host that counts ticks places its lines to a tick at best.
            double tolerance = scenario.tolerance;
            if (sending.ticks)
                for (const auto& point : scenario.tempoMap)
                    tolerance = std::max (tolerance, scenario.sampleRate * 60.0 / (point.bpm * 1920.0));

            const auto report = cutsAgainstLines (song, output, tolerance, settings.lineQuarters,
                                                  settings.strayCutsCount, settings.zeroBeforeSlice);
            std::printf ("%s, %s: %s\n", bundle.label, what.c_str(), report.summary().c_str());
            EXPECT_TRUE (report.inStep (tolerance)) << what << ": " << report.summary();
            EXPECT_GT (report.lines, 20) << what;
            EXPECT_LE (report.longestSilence, 440) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, LilvHost, ::testing::ValuesIn (bundles),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// A host that runs out of address space (as a 32-bit one does after a few
// dozen instances), in a child process of its own: instantiate gives no
// instance, nothing is thrown into lilv or the host, the instances it holds
// keep playing, and closing half of them makes room for new ones. The
// child's exit status is the verdict.
struct InstanceFreer
{
    void operator() (LilvInstance* instance) const
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
};
using OwnedInstance = std::unique_ptr<LilvInstance, InstanceFreer>;

[[noreturn]] void runOutOfAddressSpaceThenExit (const Bundle& bundle)
{
    HostedLv2Plugin host (bundle);
    if (host.description() == nullptr || ! host.start()) // the first instance, before the limit
        std::_Exit (2);
    if (! tavrel::test::limitAddressSpace (size_t (320) << 20))
        std::_Exit (3);

    const auto left = ramp (blockSize, 8192, 1.0f), right = ramp (blockSize, 4096, -1.0f);
    int64_t songSample = 0;
    std::vector<OwnedInstance> held;
    tavrel::test::OpenedCounts opened;
    const auto problem = tavrel::test::openUntilRefused<OwnedInstance> (
        [&] { return OwnedInstance (host.instantiateAnother()); },
        [&] (OwnedInstance& instance)
        {
            host.write (parameterUri (bundle, 1), 1.0f); // "Backwards" or "Loop": a wet mode
            host.runInstance (instance.get(), left.data(), right.data(), true, songSample += blockSize);
            return std::all_of (host.left().begin(), host.left().end(), [] (float x) { return std::isfinite (x); })
                && std::all_of (host.right().begin(), host.right().end(), [] (float x) { return std::isfinite (x); });
        },
        [] (OwnedInstance& instance) { instance.reset(); },
        held, opened);

    if (! problem.empty())
    {
        std::fprintf (stderr, "%s\n", problem.c_str());
        std::_Exit (1);
    }
    std::fprintf (stderr, "refused with %zu instances open (%zu opened after closing half)\n", opened.atRefusal + 1,
                  opened.afterClosingHalf);
    held.clear();
    std::_Exit (0);
}

TEST_P (LilvHost, InstantiateRefusesCleanlyWhenTheAddressSpaceRunsOut)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory cannot live in a limited address space";
#endif
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (runOutOfAddressSpaceThenExit (GetParam()), ::testing::ExitedWithCode (0),
                 "refused with [0-9]+ instances open");
}

} // namespace
