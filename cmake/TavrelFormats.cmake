# The plug-ins as VST3 bundles, and on Linux as LV2 bundles: JUCE's own
# plug-in clients around the frame's juce::AudioProcessor adapter
# (plugin_frame/juce_processor). No LV2 bundles in the Windows cross build:
# JUCE writes their metadata by loading the built library at build time.
include(cmake/TavrelIdentity.cmake)

if(WIN32)
  set(TAVREL_PLUGIN_FORMATS VST3)
else()
  set(TAVREL_PLUGIN_FORMATS VST3 LV2)
endif()

# The folder of a VST3 bundle's Contents/ that holds the binary: the target's
# architecture and platform, as VST3 hosts look for it.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TAVREL_VST3_BINARY_FOLDER "x86_64-win")
  else()
    set(TAVREL_VST3_BINARY_FOLDER "x86-win")
  endif()
  set(TAVREL_PLUGINS_DIR "${TAVREL_WINDOWS_OUTPUT_DIR}/plugins/${TAVREL_WINDOWS_ARCH}")
else()
  set(TAVREL_VST3_BINARY_FOLDER "${JUCE_TARGET_ARCHITECTURE}-linux")
  set(TAVREL_PLUGINS_DIR "${CMAKE_BINARY_DIR}/plugins")
endif()

# JUCE's LV2 step looks for its metadata helper under the plain name and
# would otherwise build a second copy beside the installed one.
if(TARGET juce::juce_lv2_helper AND NOT TARGET juce_lv2_helper)
  add_executable(juce_lv2_helper IMPORTED GLOBAL)
  get_target_property(tavrel_lv2_helper juce::juce_lv2_helper LOCATION)
  set_target_properties(juce_lv2_helper PROPERTIES IMPORTED_LOCATION "${tavrel_lv2_helper}")
endif()

include(cmake/TavrelJuceMends.cmake)

# Each of JUCE's client targets carries the translation units of every
# format, which compile to nothing outside their own; only its own is kept,
# from the mended copy (cmake/TavrelJuceMends.cmake).
foreach(format IN LISTS TAVREL_PLUGIN_FORMATS)
  set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES
    "${TAVREL_JUCE_MENDED_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
endforeach()


set(TAVREL_LV2_METADATA_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TavrelLv2Metadata.cmake")

# tavrel_format_plugins(<target> IDENTITY <header> SOURCES <files...> LIBS <targets...>)
# Makes <plugins>/<product>.vst3 (and on Linux <plugins>/<product>.lv2) from
# the identity record in <header> and the sources that define
# createPluginFilter; <plugins> is plugins/ of the build, or on Windows
# plugins/<arch>/ beside the VST 2.4 DLLs. Only the clients' translation units
# and JUCE's plug-in utilities are compiled per plug-in; the modules come from
# tavrel_juce and tavrel_juce_processors.
function(tavrel_format_plugins target)
  cmake_parse_arguments(ARG "" "IDENTITY" "SOURCES;LIBS" ${ARGN})
  tavrel_read_identity("${ARG_IDENTITY}" id)

  juce_add_plugin(${target}
    PRODUCT_NAME "${id_productName}"
    PLUGIN_NAME "${id_effectName}"
    DESCRIPTION "${id_effectName}"
    COMPANY_NAME "${id_vendor}"
    VERSION "${id_versionString}"
    PLUGIN_MANUFACTURER_CODE "${id_vendorCode}"
    PLUGIN_CODE "${id_code}"
    BUNDLE_ID "software.tavrel.${id_productName}"
    LV2URI "${id_lv2Uri}"
    FORMATS ${TAVREL_PLUGIN_FORMATS}
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

  target_sources(${target} PRIVATE ${ARG_SOURCES})
  # The VST2 compatibility of JUCE's VST3 client needs the VST2 SDK; our own
  # VST 2.4 build covers those hosts.
  target_compile_definitions(${target} PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0
    JucePlugin_LV2URI="${id_lv2Uri}")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} juce_processor_frame PRIVATE tavrel_warnings)

  # The binary inside the bundle carries the bundle's name on Windows (JUCE
  # names it so), and <product>.so on Linux.
  set_target_properties(${target}_VST3 PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${TAVREL_PLUGINS_DIR}/${id_productName}.vst3/Contents/${TAVREL_VST3_BINARY_FOLDER}")
  # Found before JUCE's own modules folder (cmake/TavrelJuceMends.cmake).
  target_include_directories(${target}_VST3 BEFORE PRIVATE "${TAVREL_JUCE_MENDED_DIR}")

  if(TARGET ${target}_LV2)
    set_target_properties(${target}_LV2 PROPERTIES
      PREFIX ""
      LIBRARY_OUTPUT_DIRECTORY "${TAVREL_PLUGINS_DIR}/${id_productName}.lv2")
    # The metadata JUCE's helper has just written, mended: the plug-in's
    # class for hosts' menus, and what the LV2 validator finds wrong in it
    # (cmake/TavrelLv2Metadata.cmake).
    add_custom_command(TARGET ${target}_LV2 POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -DBUNDLE=${TAVREL_PLUGINS_DIR}/${id_productName}.lv2
        -DURI=${id_lv2Uri} -DCLASS=${id_lv2Class} -P "${TAVREL_LV2_METADATA_SCRIPT}"
      VERBATIM)
  endif()

  foreach(format IN LISTS TAVREL_PLUGIN_FORMATS)
    # Nothing of ours or JUCE's beyond the client's entry points leaves the library.
    target_link_options(${target}_${format} PRIVATE "LINKER:--exclude-libs,ALL")
    if(WIN32)
      # Static runtimes, as for the VST 2.4 DLLs: the bundle needs nothing
      # beside it but the system.
      target_link_options(${target}_${format} PRIVATE -static -static-libgcc -static-libstdc++ -s)
      # 32-bit: the factory's entry point is __stdcall, which the linker
      # exports as GetPluginFactory@0, and hosts look for the plain name.
      # (JUCE renames it for Microsoft's linker only.)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_link_options(${target}_${format} PRIVATE "LINKER:--kill-at")
      endif()
    endif()
  endforeach()
endfunction()
