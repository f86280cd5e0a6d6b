// The VST3 bundles under a host that automates them as Ardour 7 does, written
// against the SDK's interfaces only (Vst3Host.h), with the VST 2.4 library of
// the same plug-in, automated by the same lanes, as the reference.
//
// The host reads each automation lane at a block's start. A lane of a
// parameter with one step is a switch's: it holds each point's value up to
// the next point, and the value is taken as on from the middle; any other
// lane runs straight between its points. A lane's value goes to the processor
// with the block whenever it differs from the host's view of the parameter,
// and to the controller after the block. The plug-in's edits set the host's
// view and go back to the processor with the next block, as the VST3
// architecture has hosts pass a controller's edits on; a restart for changed
// values makes the host read the controller's values again. A VST 2.4 host
// sees no steps: it writes every lane's value, straight, when it changes.
#include "LooperParameters.h"
#include "SlicerParameters.h"
#include "Vst2Reference.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace tavrel::test::vst3;
using tavrel::LooperParameters;
using tavrel::SlicerParameters;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 1024;
constexpr double bpm = 120.0;
constexpr double sixteenthLength = sampleRate * 60.0 / bpm / 4.0;
constexpr int sixteenthsPerBar = 16;
constexpr int songSixteenths = 4 * sixteenthsPerBar;
constexpr int songBlocks = (int) (songSixteenths * sixteenthLength) / blockSize;
constexpr int songLength = songBlocks * blockSize;

// The lanes end a sixteenth after the song, so a ramp crosses its middle in
// the middle of a slice, not on a boundary.
constexpr double laneEnd = songSixteenths * sixteenthLength + sixteenthLength;

// The input: each sixteenth of a bar at a level of its own, the same in every
// bar. The rings hold one bar, so the level in the middle of a sixteenth of
// the output says which recorded sixteenth plays there, whether that was
// recorded in this bar or the one before.
float levelAt (int64 sample)
{
    const auto sixteenth = (int) std::floor ((double) sample / sixteenthLength) % sixteenthsPerBar;
    return (float) (sixteenth + 1) / (2.0f * sixteenthsPerBar);
}

std::vector<int> recordedSixteenthsPlayed (const std::vector<float>& output)
{
    std::vector<int> played;
    for (int n = 0; (n + 1) * sixteenthLength <= (double) output.size(); ++n)
    {
        const auto level = output[(size_t) ((n + 0.5) * sixteenthLength)];
        played.push_back ((int) std::lround (level * 2.0f * sixteenthsPerBar) - 1);
    }
    return played;
}

std::string listed (const std::vector<int>& numbers)
{
    std::string text;
    for (const int n : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string (n);
    return text;
}

// A host's automation lane for the table parameter `index`: `from` at the
// song's start, `to` at the lane's end.
struct Lane
{
    int index;
    float from;
    float to;

    float straightAt (int64 sample) const
    {
        return from + (to - from) * (float) std::fmin (1.0, (double) sample / laneEnd);
    }

    float steppedAt (int64 sample) const { return (double) sample < laneEnd ? from : to; }
};

// A table parameter's write before the song starts, as a user sets a control.
struct Setting
{
    int index;
    float value;
};

//==============================================================================
class AutomatingHost
{
public:
    explicit AutomatingHost (const char* bundlePath) : module (bundlePath), plugin (module) {}

    bool prepare() { return plugin.isReady() && plugin.prepare (sampleRate, blockSize); }

    // The host's own write, the controller told at once.
    void set (int index, float value)
    {
        const auto id = plugin.parameterId (index);
        plugin.handOver (id, value);
        plugin.controller->setParamNormalized (id, value);
        view[id] = value;
    }

    // Stopped blocks, each after a pause for the plug-in's message thread,
    // until the plug-in has stopped sending edits.
    void settle()
    {
        for (int quietBlocks = 0, blocks = 0; quietBlocks < 3 && blocks < 100; ++blocks)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
            quietBlocks = hearThePlugin() ? 0 : quietBlocks + 1;
            processBlock (0, false, nullptr);
        }
    }

    // The song's first blocks with the lanes, each block followed by a pause
    // in which the plug-in's message thread may answer, as a host's next
    // block would come; the output's left channel.
    std::vector<float> playSong (const std::vector<Lane>& lanes, int blocks = songBlocks)
    {
        std::vector<float> output;
        for (int block = 0; block < blocks; ++block)
        {
            const int64 start = (int64) block * blockSize;
            hearThePlugin();
            std::vector<std::pair<Vst::ParamID, double>> sent;
            for (const auto& lane : lanes)
            {
                const auto id = plugin.parameterId (lane.index);
                const double value = isSwitch (lane.index) ? (lane.steppedAt (start) >= 0.5f ? 1.0 : 0.0)
                                                           : (double) lane.straightAt (start);
                if (view.count (id) != 0 && view[id] == value)
                    continue;
                plugin.handOver (id, value);
                view[id] = value;
                sent.emplace_back (id, value);
                ++handedOver[lane.index];
            }

            processBlock (start, true, &output);
            for (const auto& [id, value] : sent)
                plugin.controller->setParamNormalized (id, value);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        return output;
    }

    double viewOf (int index) { return view[plugin.parameterId (index)]; }
    int timesHandedOver (int index) { return handedOver[index]; }

    // The plug-in's edits of one parameter since the last call.
    std::vector<double> editsOf (int index)
    {
        hearThePlugin();
        return std::exchange (performed[plugin.parameterId (index)], {});
    }

private:
    bool isSwitch (int index)
    {
        Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo (index, info);
        return info.stepCount == 1;
    }

    // Takes the plug-in's edits into the host's view, for the processor with
    // the next block; true when there were any.
    bool hearThePlugin()
    {
        const auto edits = plugin.handler.take();
        for (const auto& edit : edits)
        {
            if (edit.kind != ComponentHandler::Kind::perform)
                continue;
            view[edit.id] = edit.value;
            performed[edit.id].push_back (edit.value);
            plugin.handOver (edit.id, edit.value);
        }

        if ((plugin.handler.takeRestarts() & Vst::kParamValuesChanged) != 0)
        {
            Vst::ParameterInfo info {};
            for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
                if (plugin.controller->getParameterInfo (i, info) == kResultOk)
                    view[info.id] = plugin.controller->getParamNormalized (info.id);
        }
        return ! edits.empty();
    }

    void processBlock (int64 start, bool playing, std::vector<float>* output)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        for (int i = 0; i < blockSize; ++i)
            left[(size_t) i] = right[(size_t) i] = playing ? levelAt (start + i) : 0.0f;

        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                      | Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kBarPositionValid
                      | (playing ? Vst::ProcessContext::kPlaying : 0);
        context.sampleRate = sampleRate;
        context.projectTimeSamples = start;
        context.tempo = bpm;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        context.projectTimeMusic = (double) start / sampleRate * bpm / 60.0;
        context.barPositionMusic = std::floor (context.projectTimeMusic / 4.0) * 4.0;
        plugin.process (left.data(), right.data(), blockSize, &context);

        if (output != nullptr)
            output->insert (output->end(), left.begin(), left.end());
    }

    Module module;
    Plugin plugin;
    std::map<Vst::ParamID, double> view;
    std::map<Vst::ParamID, std::vector<double>> performed;
    std::map<int, int> handedOver;
};

// The VST 2.4 build under the same lanes, drawn straight, and the same settings.
std::vector<float> playSongInVst2 (const char* path, const std::vector<Setting>& settings, const std::vector<Lane>& lanes)
{
    tavrel::test::Vst2Reference reference (path, sampleRate, blockSize);
    EXPECT_TRUE (reference.isLoaded());
    for (const auto& setting : settings)
        reference.setParameter (setting.index, setting.value);
    const std::vector<float> silence ((size_t) blockSize);
    for (int block = 0; block < 2; ++block)
        reference.run (silence.data(), silence.data(), bpm, false, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // the group's announcement

    std::map<int, float> written;
    std::vector<float> output;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (int block = 0; block < songBlocks; ++block)
    {
        const int64 start = (int64) block * blockSize;
        for (const auto& lane : lanes)
        {
            const float value = lane.straightAt (start);
            if (written.count (lane.index) == 0 || written[lane.index] != value)
                reference.setParameter (lane.index, written[lane.index] = value);
        }
        for (int i = 0; i < blockSize; ++i)
            left[(size_t) i] = right[(size_t) i] = levelAt (start + i);
        reference.run (left.data(), right.data(), bpm, true, start);
        output.insert (output.end(), reference.left().begin(), reference.left().end());
    }
    return output;
}

//==============================================================================
// One song: a plug-in, its settings, one lane ramping across the middle, and
// the mode the radio group holds once the lane has crossed it.
struct AutomatedSong
{
    const char* label;
    const char* vst3Path;
    const char* vst2Path;
    int toggles; // "Mode" follows them
    std::vector<Setting> settings;
    Lane lane;
    int modeAfter;
    int holdIndex = -1; // a hold that the lane switches on
};

void PrintTo (const AutomatedSong& song, std::ostream* out) { *out << song.label; }

constexpr float size16th = 0.75f;      // the slicer's "Size": 1/16 bar
constexpr float sliceSize8th = 0.5f;   // the looper's "Slice Size": 1/8 bar
constexpr int slicerToggles = SlicerParameters::toggleCount;
constexpr int looperButtons = LooperParameters::buttonCount;

const AutomatedSong songs[] = {
    { "SlicerSkip2nd", ZINTRAK_VST3_PATH, ZINTRAK_VST2_PATH, slicerToggles,
      { { SlicerParameters::sizeIndex, size16th } }, { 3, 0.0f, 1.0f }, 3 },
    { "SlicerBackwards", ZINTRAK_VST3_PATH, ZINTRAK_VST2_PATH, slicerToggles,
      { { SlicerParameters::sizeIndex, size16th } }, { 1, 0.0f, 1.0f }, 1 },
    { "SlicerModeToBackwards", ZINTRAK_VST3_PATH, ZINTRAK_VST2_PATH, slicerToggles,
      { { SlicerParameters::sizeIndex, size16th } }, { SlicerParameters::modeIndex, 0.0f, 1.0f / slicerToggles }, 1 },
    { "SlicerHoldOverBackwards", ZINTRAK_VST3_PATH, ZINTRAK_VST2_PATH, slicerToggles,
      { { SlicerParameters::sizeIndex, size16th }, { 1, 1.0f } }, { SlicerParameters::holdIndex, 0.0f, 1.0f }, 1,
      SlicerParameters::holdIndex },
    { "LooperLoop", MORLUNE_VST3_PATH, MORLUNE_VST2_PATH, looperButtons,
      { { LooperParameters::sliceSizeIndex, sliceSize8th } }, { LooperParameters::loopButton, 0.0f, 1.0f }, 1 },
    { "LooperModeToLoop", MORLUNE_VST3_PATH, MORLUNE_VST2_PATH, looperButtons,
      { { LooperParameters::sliceSizeIndex, sliceSize8th } }, { LooperParameters::modeIndex, 0.0f, 1.0f / looperButtons }, 1 },
};

class AutomatedSongs : public ::testing::TestWithParam<AutomatedSong>
{
};

// A lane that crosses the middle switches the mode at the same slice
// boundary as in the VST 2.4 build, every slice plays the same recorded
// sixteenth, and the host's view of the radio group then shows the mode:
// its toggle on, the others off, "Mode" at its position.
TEST_P (AutomatedSongs, SwitchTheModeWhereTheVst2BuildDoes)
{
    const auto& song = GetParam();
    AutomatingHost host (song.vst3Path);
    ASSERT_TRUE (host.prepare());
    for (const auto& setting : song.settings)
        host.set (setting.index, setting.value);
    host.settle();

    const auto played = recordedSixteenthsPlayed (host.playSong ({ song.lane }));
    const auto expected = recordedSixteenthsPlayed (playSongInVst2 (song.vst2Path, song.settings, { song.lane }));
    EXPECT_EQ (listed (played), listed (expected));

    // The lane takes over after the crossing: from Bypass, where every
    // sixteenth plays its own, or from playing backwards, where it holds.
    const int crossing = songSixteenths / 2;
    int sixteenthsOfTheMode = 0;
    for (int n = crossing + 1; n < (int) played.size(); ++n)
    {
        const bool ofTheMode = song.holdIndex < 0 ? played[(size_t) n] != n % sixteenthsPerBar
                                                  : played[(size_t) n] == played[(size_t) n - 1];
        sixteenthsOfTheMode += ofTheMode ? 1 : 0;
    }
    EXPECT_GE (sixteenthsOfTheMode, (songSixteenths - crossing) / 4) << "the lane did not take over: " << listed (played);

    host.settle();
    for (int t = 0; t < song.toggles; ++t)
        EXPECT_EQ (host.viewOf (t) > 0.5, t == song.modeAfter) << "toggle " << t << " at " << host.viewOf (t);
    EXPECT_EQ (tavrel::nearestStep ((float) host.viewOf (song.toggles), song.toggles), song.modeAfter)
        << "\"Mode\" at " << host.viewOf (song.toggles);
    if (song.holdIndex >= 0)
    {
        EXPECT_GT (host.viewOf (song.holdIndex), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (Lanes, AutomatedSongs, ::testing::ValuesIn (songs),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

//==============================================================================
// A lane that rests at a value between the parameter's positions: the write
// rules take it to a position, which is what the host's value means. The
// host hears no edit back that says otherwise, so it has no reason to send
// its lane again: a host that sends a lane whenever its view of the
// parameter changed would otherwise write it in every block, and each
// write of a mode toggle releases "Hold". "Bypass" stays on when the host
// switches it off, as in VST 2.4, and is not set against the host's lane.
struct RestingLane
{
    const char* label;
    const char* vst3Path;
    int index;
    float value;
};

void PrintTo (const RestingLane& lane, std::ostream* out) { *out << lane.label; }

const RestingLane restingLanes[] = {
    { "SlicerSkip2ndBelowTheMiddle", ZINTRAK_VST3_PATH, 3, 0.3f },
    { "SlicerBypassOff", ZINTRAK_VST3_PATH, 0, 0.3f },
    { "SlicerSizeBetweenSteps", ZINTRAK_VST3_PATH, SlicerParameters::sizeIndex, 0.6f },
    { "SlicerHoldBelowTheMiddle", ZINTRAK_VST3_PATH, SlicerParameters::holdIndex, 0.3f },
    { "LooperLoopBelowTheMiddle", MORLUNE_VST3_PATH, LooperParameters::loopButton, 0.3f },
    { "LooperSliceSizeBetweenSteps", MORLUNE_VST3_PATH, LooperParameters::sliceSizeIndex, 0.45f },
};

class RestingLanes : public ::testing::TestWithParam<RestingLane>
{
};

TEST_P (RestingLanes, AreHandedOverOnceAndNotEditedBack)
{
    const auto& resting = GetParam();
    AutomatingHost host (resting.vst3Path);
    ASSERT_TRUE (host.prepare());
    // The plug-in announces its radio group, "Hold" and "Reverse" with them,
    // when a write first reaches it; that is over before the lane starts.
    host.set (0, 1.0f);
    host.settle();
    host.editsOf (resting.index);

    const Lane flat { resting.index, resting.value, resting.value };
    for (int round = 0; round < 4; ++round)
    {
        host.playSong ({ flat }, 8);
        host.settle();
    }

    EXPECT_EQ (host.timesHandedOver (resting.index), 1);
    const auto edits = host.editsOf (resting.index);
    EXPECT_TRUE (edits.empty()) << edits.size() << " edits back, the first " << edits.front();
}

INSTANTIATE_TEST_SUITE_P (Lanes, RestingLanes, ::testing::ValuesIn (restingLanes),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

} // namespace
