# The plug-in targets: the system's own plug-in (Vormak_Halvic, whose shared
# code is the one place the system's sources and the framework compile) and
# instruments built from it under names of their own (`make instrument`), which
# link that shared code and compile only the format wrappers.

include(${CMAKE_CURRENT_LIST_DIR}/InstrumentIdentity.cmake)

set(VH_FORMATS VST3 LV2 Standalone)
# The Audio Unit wrapper builds against Apple's AudioToolbox, so only there;
# on macOS it is the format most hosts (Logic, GarageBand) load.
if(APPLE)
  list(APPEND VH_FORMATS AU)
endif()

# vh_add_plugin(TARGET NAME name CODE code LV2URI uri
#               [BUNDLE_ID id] [AU_EXPORT_PREFIX prefix] [FORMATS ...])
# One plug-in with every setting the system's plug-ins share; the arguments are
# what tells one from another.
function(vh_add_plugin target)
  cmake_parse_arguments(arg "" "NAME;CODE;LV2URI;BUNDLE_ID;AU_EXPORT_PREFIX" "FORMATS" ${ARGN})
  if(NOT arg_FORMATS)
    set(arg_FORMATS ${VH_FORMATS})
  endif()
  set(optional)
  if(arg_BUNDLE_ID)
    list(APPEND optional BUNDLE_ID ${arg_BUNDLE_ID})
  endif()
  if(arg_AU_EXPORT_PREFIX)
    list(APPEND optional AU_EXPORT_PREFIX ${arg_AU_EXPORT_PREFIX})
  endif()

  juce_add_plugin(${target}
    PRODUCT_NAME "${arg_NAME}"
    COMPANY_NAME "Vormak"
    VERSION ${PROJECT_VERSION}
    # The Audio Unit's identity is the triple type, plug-in code, manufacturer
    # code (auval -v aumu Vhal Vrmk for the system's own); the two codes also
    # make the VST3 class ID, so they never change once released. Apple
    # reserves all-lower-case codes, and GarageBand wants one capital first,
    # then lower case.
    PLUGIN_MANUFACTURER_CODE Vrmk
    PLUGIN_CODE ${arg_CODE}
    FORMATS ${arg_FORMATS}
    IS_SYNTH TRUE
    # Hosts deliver MIDI only to an input the plug-in declares: the VST3 event
    # bus, the LV2 atom port, the Standalone's MIDI devices. A music-device
    # Audio Unit takes MIDI by its type.
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${arg_LV2URI}"
    VST3_CATEGORIES Instrument Sampler
    # 'aumu': an instrument that takes notes and makes sound, which hosts offer
    # on instrument tracks. The framework would derive it from IS_SYNTH; it is
    # named here because auval and the hosts' plug-in caches key on it.
    AU_MAIN_TYPE kAudioUnitType_MusicDevice
    ${optional})

  if(VH_JUCE STREQUAL "system")
    # Debian's plug-in client falls back to the bare product name as LV2 URI
    # before the framework's generated header is read; hosts need the http form.
    target_compile_definitions(${target} PUBLIC "JucePlugin_LV2URI=\"${arg_LV2URI}\"")
  endif()

  # Every format binary carries the plug-in's name for the shared code to read.
  get_target_property(wrappers ${target} JUCE_ACTIVE_PLUGIN_TARGETS)
  foreach(wrapper IN LISTS wrappers)
    target_sources(${wrapper} PRIVATE ${PROJECT_SOURCE_DIR}/src/plugin/PluginIdentity.cpp)
    # clang puts the sanitiser runtimes into the program that loads a plug-in,
    # not into the plug-in, so a sanitised plug-in module leaves their symbols
    # to its host instead of insisting, as the framework's setting does, that
    # everything resolves at link time.
    get_target_property(type ${wrapper} TYPE)
    if((VH_SANITIZE OR VH_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND type STREQUAL "MODULE_LIBRARY")
      target_link_options(${wrapper} PRIVATE -Wl,-z,undefs)
    endif()
    # What is installed, copied into the demo or an instrument's folder and
    # loaded by the host checks is the binary without its debug information
    # (see VH_SPLIT_DEBUG_INFO).
    if(VH_SPLIT_DEBUG_INFO AND (type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "EXECUTABLE"))
      add_custom_command(TARGET ${wrapper} POST_BUILD
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/split-debug-info ${CMAKE_OBJCOPY} $<TARGET_FILE:${wrapper}>
          ${CMAKE_BINARY_DIR}/debug ${wrapper}
        VERBATIM)
    endif()
  endforeach()
endfunction()

# vh_add_instrument(NAME name [FORMATS ...] [TARGET_VARIABLE var])
# The plug-in under an instrument's name, with the identity derived from it
# (InstrumentIdentity.cmake): its wrappers link Vormak_Halvic's compiled shared
# code, so the system's code and the framework are not compiled again. The
# target's name goes into var.
function(vh_add_instrument)
  cmake_parse_arguments(arg "" "NAME;TARGET_VARIABLE" "FORMATS" ${ARGN})
  vh_instrument_identity("${arg_NAME}" id)
  if(id_ERROR)
    message(FATAL_ERROR "Instrument name \"${arg_NAME}\": ${id_ERROR}")
  endif()
  if(TARGET ${id_TARGET})
    message(FATAL_ERROR "Instrument name \"${arg_NAME}\": another instrument of this build already uses the target ${id_TARGET}")
  endif()

  vh_add_plugin(${id_TARGET}
    NAME "${arg_NAME}"
    CODE ${id_CODE}
    LV2URI "${id_LV2URI}"
    BUNDLE_ID ${id_BUNDLE_ID}
    AU_EXPORT_PREFIX ${id_AU_EXPORT_PREFIX}
    FORMATS ${arg_FORMATS})

  # Linked only (through vh_shared_code_link_only below): Vormak_Halvic's
  # compile settings carry its own identity (JucePlugin_Name and the rest),
  # which would clash with this one's. The framework's settings it was compiled
  # with are taken over instead, and the wrappers see them through this target
  # as they would through their own.
  if(NOT TARGET vh_shared_code_link_only)
    # An interface library, since only there does CMake before 3.27 honour
    # LINK_ONLY.
    add_library(vh_shared_code_link_only INTERFACE)
    target_link_libraries(vh_shared_code_link_only INTERFACE $<LINK_ONLY:Vormak_Halvic>)
  endif()
  target_link_libraries(${id_TARGET} PRIVATE vh_shared_code_link_only)

  # The framework's plug-in client is compiled into that shared code as well.
  # Linked here as juce_add_plugin links it, it would compile again, and under
  # JUCE 8 every module of the framework with it.
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(links ${id_TARGET} ${property})
    if(links)
      list(FILTER links EXCLUDE REGEX "juce::juce_audio_plugin_client(_utils)?>?$")
      set_property(TARGET ${id_TARGET} PROPERTY ${property} ${links})
    endif()
  endforeach()
  target_sources(${id_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/src/plugin/InstrumentSharedCode.cpp)
  target_include_directories(${id_TARGET} PRIVATE $<TARGET_PROPERTY:Vormak_Halvic,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${id_TARGET} PRIVATE
    $<FILTER:$<TARGET_GENEX_EVAL:Vormak_Halvic,$<TARGET_PROPERTY:Vormak_Halvic,COMPILE_DEFINITIONS>>,EXCLUDE,^JucePlugin_|^JUCE_SHARED_CODE|^JUCE_STANDALONE_APPLICATION>)
  target_link_libraries(${id_TARGET} PRIVATE
    juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

  if(arg_TARGET_VARIABLE)
    set(${arg_TARGET_VARIABLE} ${id_TARGET} PARENT_SCOPE)
  endif()
endfunction()
