# Mends the metadata that JUCE's LV2 helper has just written into a bundle
# (cmake -DBUNDLE=<dir> -DURI=<plug-in URI> -DCLASS=<lv2 class> -P this file),
# so that the LV2 project's own validator (lv2_validate, the lv2_validate_test
# ctest) passes it and hosts sort the plug-in by its class. JUCE 7.0.5 writes
# the same text every build; each mend below is harmless on a file it has
# already mended. A mend can go when the JUCE the build uses writes the same
# by itself: drop its lines here, rebuild, and lv2_validate_test must still
# pass (the whole script and its post-build step in TavrelFormats.cmake go
# when none is left).

# Appends <statement> to <text_var> unless it is already there.
function(tavrel_append_once text_var statement)
  string(FIND "${${text_var}}" "${statement}" found)
  if(found EQUAL -1)
    set(${text_var} "${${text_var}}\n${statement}\n" PARENT_SCOPE)
  endif()
endfunction()

# Writes <file> only when its text changed.
function(tavrel_write_if_changed file text)
  file(READ "${file}" old)
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

#------------------------------------------------------------------------------
# dsp.ttl, the plug-in's description.
set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" text)

# JUCE names every effect just an lv2:Plugin; hosts sort their menus by the
# more specific class.
tavrel_append_once(text "<${URI}> a <http://lv2plug.in/ns/lv2core#${CLASS}> .")

# doap:maintainer and doap:release (the vendor, the version) describe a
# doap:Project, which JUCE does not declare the plug-in to be.
tavrel_append_once(text "<${URI}> a <http://usefulinc.com/ns/doap#Project> .")

# JUCE gives the vendor's homepage and mail address as <> when the plug-in
# names none, which resolves to dsp.ttl itself (lv2info showed the file as
# the author's e-mail). No value says there is none.
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

# JUCE marks toggles and stepped choices with lv2:portProperty lv2:toggled /
# lv2:enumeration, which LV2 defines for ports only; our parameters are patch
# properties. What LV2 has for a property stays: its rdfs:range, lv2:minimum,
# lv2:maximum, lv2:default and the lv2:scalePoint labels of every position.
# (JUCE's own LV2 host reads steps and labels of a property from these port
# properties only, and so shows toggles and "Mode" as plain values now; the
# lines with one tab are the parameters', the ports' have two.)
string(REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration[^;\n]*;" "" text "${text}")

# The state property JUCE stores a preset's program number under (the
# presets in manifest.ttl use it) is defined nowhere.
tavrel_append_once(text "<${URI}:Program>
	a <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
	<http://www.w3.org/2000/01/rdf-schema#label> \"program\" ;
	<http://www.w3.org/2000/01/rdf-schema#comment> \"The index of the plug-in's program that a preset selects.\" .")

tavrel_write_if_changed("${dsp}" "${text}")

#------------------------------------------------------------------------------
# ui.ttl, the editor's description (only when the plug-in has an editor).
set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
  file(READ "${ui}" text)
  # ui:noUserResize is a feature (the editor is not resizable, which
  # lv2:optionalFeature says), not extension data; the options interface is
  # extension data (listed as such), not a feature a host could provide.
  string(REPLACE "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" text "${text}")
  string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" text "${text}")
  tavrel_write_if_changed("${ui}" "${text}")
endif()
