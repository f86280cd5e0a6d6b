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
tavrel_write_mended("${client}" "${text}")
tavrel_mended_client_unit(LV2)
