# Mends of JUCE's own plug-in client files. Each mended file is compiled from
# a copy in the build tree (juce_mended/, searched before JUCE's modules
# folder); JUCE's files stay as they are. Every mend names the exact text it
# replaces, which must stand exactly once in the original: with another JUCE
# the configure stops here rather than compiling a mend blindly. Each can go
# when the JUCE the build uses does the same by itself.
set(TAVREL_JUCE_MENDED_DIR "${CMAKE_BINARY_DIR}/juce_mended")

# Replaces <old> by <new> in the variable <text_var>, or stops the configure
# when <old> is not there exactly once.
function(tavrel_replace_once text_var file old new)
  string(FIND "${${text_var}}" "${old}" first)
  string(FIND "${${text_var}}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${file}: the text to mend is not there exactly once:\n${old}\nCheck this JUCE's file and the mend in cmake/TavrelJuceMends.cmake")
  endif()
  string(REPLACE "${old}" "${new}" mended "${${text_var}}")
  set(${text_var} "${mended}" PARENT_SCOPE)
endfunction()

# Writes the mended copy of <relative> (under JUCE's modules folder), only
# when its text changes: every configure runs this, and a new time stamp
# would compile the clients again.
function(tavrel_write_mended relative text)
  set(copy "${TAVREL_JUCE_MENDED_DIR}/${relative}")
  file(WRITE "${copy}.new" "${text}")
  file(COPY_FILE "${copy}.new" "${copy}" ONLY_IF_DIFFERENT)
  file(REMOVE "${copy}.new")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${relative}")
endfunction()

# A client's translation unit compiled from the mended folder, so that its
# relative include finds the mended wrapper; the wrapper's own relative
# includes of the client's utility folder find JUCE's through a link.
function(tavrel_mended_client_unit format)
  set(client "juce_audio_plugin_client")
  file(MAKE_DIRECTORY "${TAVREL_JUCE_MENDED_DIR}/${client}")
  if(NOT EXISTS "${TAVREL_JUCE_MENDED_DIR}/${client}/utility")
    file(CREATE_LINK "${JUCE_MODULES_DIR}/${client}/utility" "${TAVREL_JUCE_MENDED_DIR}/${client}/utility" SYMBOLIC)
  endif()
  file(READ "${JUCE_MODULES_DIR}/${client}/${client}_${format}.cpp" unit)
  tavrel_write_mended("${client}/${client}_${format}.cpp" "${unit}")
endfunction()

#------------------------------------------------------------------------------
# JUCE 7.0.5's VST3 client copies each input bus's channel mapping, which
# holds a std::vector, by value in every process call: one heap allocation
# per block on the host's audio thread. The copy becomes a reference.
set(header "juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${JUCE_MODULES_DIR}/${header}" text)
tavrel_replace_once(text "${header}" "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];")
tavrel_write_mended("${header}" "${text}")

#------------------------------------------------------------------------------
# No exception may leave a plug-in through its entry points: in a host that
# runs out of memory (a 32-bit one runs out of address space after a few
# dozen instances), JUCE's clients let std::bad_alloc escape from making an
# instance or an editor, and the host ends. The mends catch it where the
# client makes them and answer as each format expects a plug-in to fail.

# VST3: the factory gives no instance and says why (kOutOfMemory), the
# factory itself is not made (null), no view is made.
set(wrapper "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
file(READ "${JUCE_MODULES_DIR}/${wrapper}" text)
tavrel_replace_once(text "${wrapper}"
  "    tresult PLUGIN_API createInstance (FIDString cid, FIDString sourceIid, void** obj) override"
  [==[    tresult PLUGIN_API createInstance (FIDString cid, FIDString sourceIid, void** obj) override
    {
        try
        {
            return createInstanceOrThrow (cid, sourceIid, obj);
        }
        catch (const std::bad_alloc&)
        {
            if (obj != nullptr) *obj = nullptr;
            return kOutOfMemory;
        }
        catch (...)
        {
            if (obj != nullptr) *obj = nullptr;
            return kInternalError;
        }
    }

    tresult createInstanceOrThrow (FIDString cid, FIDString sourceIid, void** obj)]==])
tavrel_replace_once(text "${wrapper}"
  "extern \"C\" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()"
  [==[static IPluginFactory* getPluginFactoryOrThrow();

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    try
    {
        return getPluginFactoryOrThrow();
    }
    catch (...)
    {
        return nullptr;
    }
}

static IPluginFactory* getPluginFactoryOrThrow()]==])
tavrel_replace_once(text "${wrapper}"
  "                return new JuceVST3Editor (*this, *audioProcessor);"
  [==[                try
                {
                    return new JuceVST3Editor (*this, *audioProcessor);
                }
                catch (...)
                {
                    return nullptr;
                }]==])
tavrel_write_mended("${wrapper}" "${text}")
tavrel_mended_client_unit(VST3)

# LV2: instantiate gives no instance (null), the UI's instantiate no UI.
set(client "juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
file(READ "${JUCE_MODULES_DIR}/${client}" text)
tavrel_replace_once(text "${client}"
  "            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };"
  [==[            try
            {
                return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };
            }
            catch (...)
            {
                return nullptr;
            }]==])
tavrel_replace_once(text "${client}"
  "            return new LV2UIInstance { pluginUri,"
  "            try { return new LV2UIInstance { pluginUri,")
tavrel_replace_once(text "${client}"
  "                                       scaleFactor };"
  "                                       scaleFactor }; } catch (...) { return nullptr; }")

# The host's song position: JUCE's LV2 client reads it from time:beat alone,
# which Ardour does not send (it sends time:bar and time:barBeat), so under
# Ardour the plug-in saw no musical position and laid its grid from seconds,
# off the beat after any tempo change. The mend reads time:barBeat too and,
# without time:beat, gives the position and the bar's start in quarter notes
# from the bar, the beat within it and the time signature. The transport's
# speed and the bar's length in quarter notes go into members that the next
# mend declares, as it carries the position on with them.
tavrel_replace_once(text "${client}"
  "        const LV2_Atom* atomBeat           = nullptr;"
  [==[        const LV2_Atom* atomBeat           = nullptr;
        const LV2_Atom* atomBarBeat        = nullptr;]==])
tavrel_replace_once(text "${client}"
  "                                        { mLV2_TIME__beat,              &atomBeat },"
  [==[                                        { mLV2_TIME__beat,              &atomBeat },
                                        { mLV2_TIME__barBeat,           &atomBarBeat },]==])
tavrel_replace_once(text "${client}"
  "        info->setIsPlaying (parser.parseNumericAtom<float> (atomSpeed).orFallback (0.0f) != 0.0f);"
  [==[        speed = (double) parser.parseNumericAtom<float> (atomSpeed).orFallback (0.0f);
        info->setIsPlaying (speed != 0.0);
        quartersPerBar = numerator.hasValue() && denominator.hasValue() && *denominator > 0
                       ? (double) *numerator * 4.0 / (double) *denominator : 0.0;]==])
tavrel_replace_once(text "${client}"
  "        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));"
  [==[        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));

        const auto bar = info->getBarCount();
        const auto barBeat = parser.parseNumericAtom<double> (atomBarBeat);
        if (bar.hasValue() && quartersPerBar > 0.0)
        {
            const double barStart = (double) *bar * quartersPerBar;
            info->setPpqPositionOfLastBarStart (barStart);
            if (! info->getPpqPosition().hasValue() && barBeat.hasValue())
                info->setPpqPosition (barStart + *barBeat * 4.0 / (double) *denominator);
        }]==])

# A host sends a time position where the transport or the tempo changes
# rather than in every block (Ardour does, as LV2's time extension has it),
# but JUCE's LV2 client forgets the position at the start of every block:
# the plug-in then played each block without one as if the transport had
# stopped. The mend carries the last position on, at its speed and tempo, by
# the frames of every block until the host sends a new one.
tavrel_replace_once(text "${client}"
  "    void invalidate() { info = nullopt; }"
  [==[    void invalidate() { info = nullopt; }

    // At the start of every block: the position the host sent last, moved
    // on by the frames played since; a position in this block's events
    // replaces it.
    void startBlock (uint32_t frames) noexcept
    {
        moveOn (framesOfLastBlock);
        framesOfLastBlock = frames;
    }

    void moveOn (uint32_t frames) noexcept
    {
        if (! info.hasValue() || speed == 0.0 || frames == 0)
            return;

        const double advance = (double) frames * speed;
        if (! std::isfinite (advance) || std::abs (advance) > 1.0e12)
        {
            info = nullopt;
            return;
        }
        if (const auto samples = info->getTimeInSamples())
            info->setTimeInSamples (*samples + (int64) std::llround (advance));
        if (const auto seconds = info->getTimeInSeconds())
            info->setTimeInSeconds (*seconds + advance / sampleRate);

        const auto bpm = info->getBpm();
        const auto quarters = info->getPpqPosition();
        if (! bpm.hasValue() || ! quarters.hasValue())
            return;
        const double movedTo = *quarters + advance / sampleRate * *bpm / 60.0;
        info->setPpqPosition (movedTo);
        if (const auto barStart = info->getPpqPositionOfLastBarStart(); barStart.hasValue() && quartersPerBar > 0.0)
            info->setPpqPositionOfLastBarStart (*barStart + std::floor ((movedTo - *barStart) / quartersPerBar) * quartersPerBar);
    }

    uint32_t framesOfLastBlock = 0;
    double speed = 0.0;
    double quartersPerBar = 0.0;]==])
tavrel_replace_once(text "${client}"
  "        playHead.invalidate();"
  "        playHead.startBlock (numSteps);")
tavrel_replace_once(text "${client}"
  "    X (LV2_TIME__bar)\n   #undef X"
  "    X (LV2_TIME__bar)\n    X (LV2_TIME__barBeat)\n   #undef X")
tavrel_write_mended("${client}" "${text}")
tavrel_mended_client_unit(LV2)
